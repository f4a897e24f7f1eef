// clearvane-cli list asks the vendor's service for the malware list only when told to show the
// marks; the other commands that take a PATH never do.
#include "tests/support/cli_json.h"
#include "tests/support/vendor_web.h"
#include "tests/support/world.h"

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace web = cv::test::web;

// Runs the built program directly; nothing here needs the copy inside an installed bundle.
cv::test::CommandOutcome run_cli(const std::string& args) {
    return cv::test::run_command(std::string(CLEARVANE_CLI) + " " + args);
}

// Looks through the requests recorded since they were last forgotten, so a true result stays true
// for later calls until the record is cleared.
bool list_requested() {
    for (const std::string& path : web::db_requests()) {
        if (path == "ml_list.txt") {
            return true;
        }
    }
    return false;
}

class CliUntrusted : public cv::test::WorldTest {
protected:
    // Both bundles are installed but only Genieo is on the served list, so one must be marked and
    // the other not. The record of requests is cleared last, so the test starts from none.
    void SetUp() override {
        for (const char* name : {"Genieo", "Notes"}) {
            cv::test::BundleSpec bundle;
            bundle.strings = {{"CFBundleName", name}};
            ASSERT_TRUE(
                cv::test::make_bundle("/Applications/" + std::string(name) + ".app", bundle).ok());
        }
        web::put_db("ml_list.txt", "Genieo\n");
        web::forget_requests();
    }
};

// The commands that must not fetch run first. The record is not cleared between runs, so after
// list --untrusted the check could no longer show that they stayed quiet.
TEST_F(CliUntrusted, OnlyListWithUntrustedFetchesAndMarks) {
    for (const char* args : {"list", "list --json", "analyse /Applications/Notes.app",
                             "leftovers /Applications/Notes.app"}) {
        const auto r = run_cli(args);
        EXPECT_EQ(r.status, 0) << args << "\n" << r.out;
        EXPECT_FALSE(list_requested()) << args;
        // Holds for the JSON form too: without the option the key itself is absent, not merely
        // false.
        EXPECT_EQ(r.out.find("untrusted"), std::string::npos) << args;
    }

    const auto text = run_cli("list --untrusted");
    ASSERT_EQ(text.status, 0);
    EXPECT_TRUE(list_requested());
    EXPECT_NE(text.out.find("/Applications/Genieo.app\tuntrusted\n"), std::string::npos)
        << text.out;
    // An unmarked application keeps its last column, empty after the tab, so each record has the
    // same number of fields.
    EXPECT_NE(text.out.find("/Applications/Notes.app\t\n"), std::string::npos) << text.out;

    const auto json = run_cli("list --untrusted --json");
    ASSERT_EQ(json.status, 0);
    EXPECT_EQ(cv::test::schema_errors("list", json.out), "") << json.out;
    std::vector<std::pair<std::string, bool>> marks;
    for (const auto& item : nlohmann::json::parse(json.out)) {
        marks.emplace_back(item["name"], item["untrusted"]);
    }
    EXPECT_EQ(marks,
              (std::vector<std::pair<std::string, bool>>{{"Genieo", true}, {"Notes", false}}));
}

} // namespace
