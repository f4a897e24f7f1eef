// The dry run and the removal walk the same steps in the same order, whether the checks stop the
// removal or it goes all the way, with the real helper installed under the service manager.
#include "app/inventory/main_controller.h"
#include "app/removal/plan_place.h"
#include "app/removal/uninstall_driver.h"
#include "shared/plan/plan_files.h"
#include "tests/support/world.h"

#include <filesystem>

#include <gtest/gtest.h>

namespace {

const std::string kContents = "/Applications/Clearvane.app/Contents";
const std::string kHome = "/Users/jo";
const std::string kApp = "/Applications/Steps.app";

class DriverSteps : public cv::test::WorldTest {
protected:
    void SetUp() override {
        std::filesystem::create_directories(kContents);
        ASSERT_TRUE(cv::test::make_app(kApp, "Steps", "com.example.steps").ok());
        ASSERT_TRUE(
            cv::test::write_file(kHome + "/Library/Caches/com.example.steps/cache.db", "c").ok());
        record = cv::Form_Pelm_Controller().fun_GetInstalledApp_ByPath(kApp);
        ASSERT_TRUE(record);
    }

    // The plan an analysis of Steps leaves where the helper takes it.
    void analysed() const {
        const cv::PlanPlace place = cv::plan_place_for_writing(kContents, kHome);
        ASSERT_FALSE(place.folder.empty()) << place.error;
        const cv::plan::Plan plan{"Steps", "com.example.steps", cv::plan::kIsDirPathYes, kApp,
                                  kHome};
        ASSERT_TRUE(cv::plan::write_plan(
                        cv::plan::file_path(place.folder, cv::plan::kFoldersFilesFile), plan)
                        .ok());
    }

    cv::UninstallDriver driver() const {
        cv::UninstallDriver::Options options;
        options.pause = std::chrono::milliseconds(0);
        options.helper_timeout = std::chrono::seconds(10);
        return cv::UninstallDriver(kContents, kHome, options);
    }

    cv::AppRecord record;
};

TEST_F(DriverSteps, TheDryRunAndTheRemovalWalkTheSameStepsInOrder) {
    // Not analysed: both stop at the checks, and the dry run says why as the removal does.
    const cv::RemovalPlan refused_plan = driver().plan(record);
    const cv::RemovalReport refused = driver().run(record, std::nullopt);
    EXPECT_EQ(refused.outcome, cv::RemovalOutcome::NotAnalysed);
    ASSERT_TRUE(refused_plan.refused);
    EXPECT_EQ(*refused_plan.refused, refused.outcome);
    EXPECT_EQ(refused_plan.reason, refused.reason);
    EXPECT_EQ(refused_plan.steps, std::vector<std::string>{"checks"});
    EXPECT_EQ(refused.steps, refused_plan.steps);

    // Analysed: every step, in the table's order, in both. The helper refuses this program,
    // which is not the signed application, and the removal still looks at the disk.
    analysed();
    const cv::RemovalPlan plan = driver().plan(record);
    ASSERT_FALSE(plan.refused) << plan.reason;
    EXPECT_EQ(plan.trash, std::vector<std::string>{kHome + "/Library/Caches/com.example.steps"});
    std::vector<std::string> told;
    const cv::RemovalReport report =
        driver().run(record, std::nullopt, [&](const cv::RemovalEvent& e) {
            if (e.kind == cv::RemovalEvent::Kind::Step) {
                told.push_back(e.text);
            }
        });
    EXPECT_TRUE(report.helper_asked);
    EXPECT_EQ(plan.steps, cv::UninstallDriver::step_names());
    EXPECT_EQ(report.steps, plan.steps);
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.front(), "Preparing the removal of Steps");

    // What runs as root is a part of the same walk, in the same order.
    const cv::RemovalPlan root_part = driver().instructions_plan(record);
    EXPECT_EQ(root_part.steps, (std::vector<std::string>{"checks", "family", "helper"}));
}

} // namespace
