// clearvane-cli list asks the vendor's service for the malware list only when told to show the
// marks; the other commands that take a PATH never do.
#include "tests/support/vendor_web.h"
#include "tests/support/world.h"

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace web = cv::test::web;

cv::test::CommandOutcome run_cli(const std::string& args) {
    return cv::test::run_command(std::string(CLEARVANE_CLI) + " " + args);
}

// True once a request for exactly this path has been recorded; requests for other files do not
// count.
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
    // Puts two applications on the disk, of which the served list names only Genieo, so one run
    // shows both a marked and an unmarked row.
    void SetUp() override {
        for (const char* name : {"Genieo", "Notes"}) {
            cv::test::BundleSpec bundle;
            bundle.strings = {{"CFBundleName", name}};
            ASSERT_TRUE(
                cv::test::make_bundle("/Applications/" + std::string(name) + ".app", bundle).ok());
        }
        web::put_db("ml_list.txt", "Genieo\n");
        // Last, so that list_requested() sees only what the commands of the test ask for.
        web::forget_requests();
    }
};

TEST_F(CliUntrusted, OnlyListWithUntrustedFetchesAndMarks) {
    // These runs come before the one with --untrusted: the requests are not forgotten in between,
    // so after a fetch list_requested() would stay true for every later command.
    for (const char* args : {"list", "list --json", "analyse /Applications/Notes.app",
                             "leftovers /Applications/Notes.app"}) {
        const auto r = run_cli(args);
        EXPECT_EQ(r.status, 0) << args << "\n" << r.out;
        EXPECT_FALSE(list_requested()) << args;
        EXPECT_EQ(r.out.find("untrusted"), std::string::npos) << args;
    }

    const auto text = run_cli("list --untrusted");
    ASSERT_EQ(text.status, 0);
    EXPECT_TRUE(list_requested());
    EXPECT_NE(text.out.find("/Applications/Genieo.app\tuntrusted\n"), std::string::npos)
        << text.out;
    // An unmarked row keeps its tab with nothing after it, so a script finds the same columns in
    // each row.
    EXPECT_NE(text.out.find("/Applications/Notes.app\t\n"), std::string::npos) << text.out;

    const auto json = run_cli("list --untrusted --json");
    ASSERT_EQ(json.status, 0);
    std::vector<std::pair<std::string, bool>> marks;
    // The output is one JSON object per line, not one array, so each line is cut at its newline
    // and parsed alone.
    for (std::size_t at = 0; at < json.out.size();) {
        const std::size_t end = json.out.find('\n', at);
        const auto line = nlohmann::json::parse(json.out.substr(at, end - at));
        marks.emplace_back(line["mpu_str_Name"], line["untrusted"]);
        at = end + 1;
    }
    // Compared as a list, so the order of the rows and their number are checked too.
    EXPECT_EQ(marks,
              (std::vector<std::pair<std::string, bool>>{{"Genieo", true}, {"Notes", false}}));
}

} // namespace
