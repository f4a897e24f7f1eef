// One removal from end to end, as the window will drive it: the user's signed command line
// analyses an application (the removal database answers from the world's vendor web service and
// the plan is written into the installed bundle), then asks the root helper to carry it out.
#include "tests/support/as_user.h"
#include "tests/support/world_agent.h"
#include "tests/support/world_helpers.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

const std::string kCli = "/Applications/Clearvane.app/Contents/MacOS/clearvane-cli";

cv::test::CommandOutcome as_user(const std::string& args) {
    // Registered with the world's agent, which grants the helper's request to run the removal
    // database's instructions as root.
    return cv::test::run_command(
        cv::test::as_user_command(cv::test::jo_at_home().registered_with_agent()) + kCli + " " +
        args);
}

class EndToEnd : public cv::test::WorldTest {
protected:
    void SetUp() override { cv::test::agent::set_answer("grant"); }
};

TEST_F(EndToEnd, AnalysisThenHelperRemovesTheApplicationAndWhatItsInstructionsName) {
    cv::test::BundleSpec bundle_spec;
    bundle_spec.strings = {{"CFBundleName", "Skylark Notes"},
                           {"CFBundleIdentifier", "com.skylarksoft.notes"}};
    ASSERT_TRUE(cv::test::make_bundle("/Applications/Skylark Notes.app", bundle_spec).ok());
    // What the sample database's removal command line for this application names.
    const std::string support = "/Users/jo/Library/Application Support/Skylark Notes";
    cv::test::touch(support + "/notes.db");
    cv::test::touch("/Users/Shared/Skylark Notes/shared.db");
    cv::test::touch("/Users/jo/Library/Application Support/Other/keep");
    ASSERT_EQ(std::system("chown -R jo:staff /Users/jo/Library"), 0);

    const auto analysis = as_user("analyse '/Applications/Skylark Notes.app'");
    ASSERT_EQ(analysis.status, 0) << analysis.out;
    EXPECT_NE(analysis.out.find("Delete_Cml.txt"), std::string::npos) << analysis.out;
    EXPECT_TRUE(fs::exists("/Applications/Clearvane.app/Contents/Delete_FoldersFiles.txt"));

    const auto removal = as_user("helper delete");
    // Root's sweep of /Users/Shared put that folder in root's Trash, and the reply says so.
    EXPECT_EQ(removal.out, "MSG DeleteFoldersFiles: Success\nIn root's Trash:\t/Users/Shared/"
                           "Skylark Notes\t/private/var/root/.Trash/Skylark Notes\n");
    EXPECT_TRUE(fs::exists("/private/var/root/.Trash/Skylark Notes/shared.db"));
    EXPECT_EQ(removal.status, 0);
    EXPECT_FALSE(fs::exists("/Applications/Skylark Notes.app"));
    EXPECT_FALSE(fs::exists(support));
    EXPECT_FALSE(fs::exists("/Users/Shared/Skylark Notes"));
    // Nothing else goes: not the application itself, not another application's files.
    EXPECT_TRUE(fs::exists("/Applications/Clearvane.app/Contents/MacOS/clearvane-cli"));
    EXPECT_TRUE(fs::exists("/Users/jo/Library/Application Support/Other/keep"));
    EXPECT_TRUE(cv::test::log_has("NSXPC Listener:"));
}

} // namespace
