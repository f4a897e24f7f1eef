// clearvane-cli as a script would run it.
#include "tests/support/world.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <sys/wait.h>

#include <gtest/gtest.h>

namespace {

// Runs the command line tool with a string of arguments and checks its exit status and standard
// output. The fixture lays out two bundles chosen for their awkward values, and the cases list
// them as JSON and as plain text, filter them, and pass arguments that must be rejected. JSON
// output goes through json_lines, which turns each line into one parsed record.
cv::test::CommandOutcome run_cli(const std::string& args) {
    return cv::test::run_command(std::string(CLEARVANE_CLI) + " " + args);
}

// Expects one JSON value per line; a blank or malformed line makes parse throw. Empty output gives
// an empty list.
std::vector<nlohmann::json> json_lines(const std::string& out) {
    std::vector<nlohmann::json> lines;
    std::size_t start = 0;
    while (start < out.size()) {
        const std::size_t end = out.find('\n', start);
        // Without a final newline, end is npos and the length is far too large, but substr clips
        // it to the rest of the text.
        lines.push_back(nlohmann::json::parse(out.substr(start, end - start)));
        start = end == std::string::npos ? out.size() : end + 1;
    }
    return lines;
}

class Cli : public cv::test::WorldTest {
protected:
    void SetUp() override {
        cv::test::BundleSpec notes;
        notes.strings = {{"CFBundleName", "Notes"},
                         {"CFBundleIdentifier", "com.apple.Notes"},
                         {"CFBundleIconFile", "AppIcon"}};
        notes.icon = cv::test::IconSpec{"AppIcon.icns", std::nullopt};
        ASSERT_TRUE(cv::test::make_bundle("/Applications/Notes.app", notes).ok());
        cv::test::BundleSpec odd;
        // The tab and the newline are the characters that separate fields and records in the plain
        // list, so this name would break it if printed raw.
        odd.strings = {{"CFBundleName", "Odd\tName\nLine"},
                       {"CFBundleIdentifier", "x.y"},
                       {"CFBundleIconFile", "AppIcon.icns"}};
        odd.icon = cv::test::IconSpec{"AppIcon.icns", std::nullopt};
        ASSERT_TRUE(cv::test::make_bundle("/Applications/Odd.app", odd).ok());
    }
};

TEST_F(Cli, ListAsJsonHasEveryFieldOfTheRecord) {
    const auto r = run_cli("list --json");
    ASSERT_EQ(r.status, 0);
    const auto lines = json_lines(r.out);
    ASSERT_EQ(lines.size(), 2u);
    const auto& notes = lines[0];
    // The exact count makes the case fail when a field is added or dropped, even one not compared
    // below.
    EXPECT_EQ(notes.size(), 13u);
    EXPECT_EQ(notes["mpu_str_Name"], "Notes");
    EXPECT_EQ(notes["mpu_str_Classification"], "Apple");
    EXPECT_EQ(notes["mpu_str_ExactSize"], "");
    EXPECT_EQ(notes["mpu_ull_Size"], 0);
    EXPECT_EQ(notes["mpu_str_DirCount"], "N/A");
    EXPECT_EQ(notes["mpu_image_Icons"], "/Applications/Notes.app");
    EXPECT_TRUE(notes["mpu_image_LargeIcons"].is_null()); // "AppIcon" names no file
    const auto& odd = lines[1];
    EXPECT_EQ(odd["mpu_str_Name"], "Odd\tName\nLine");
    EXPECT_EQ(odd["mpu_image_LargeIcons"], "/Applications/Odd.app/Contents/Resources/AppIcon.icns");
}

TEST_F(Cli, PlainListKeepsOneRecordPerLineAndFilters) {
    const auto all = run_cli("list");
    ASSERT_EQ(all.status, 0);
    // Two records give two newlines; the one inside Odd's name would make three if it were not
    // escaped.
    EXPECT_EQ(std::count(all.out.begin(), all.out.end(), '\n'), 2);
    EXPECT_NE(all.out.find("Odd\\x09Name\\x0aLine\t"), std::string::npos);

    const auto apple = run_cli("list --apple-only");
    EXPECT_EQ(apple.status, 0);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(apple.out.rfind("Notes\t", 0), 0u);
    EXPECT_EQ(std::count(apple.out.begin(), apple.out.end(), '\n'), 1);

    const auto search = run_cli("list --search ODD --json");
    EXPECT_EQ(search.status, 0);
    EXPECT_EQ(json_lines(search.out).size(), 1u);
}

TEST_F(Cli, BadArgumentsExitWithStatusTwo) {
    // In order: no command, an unknown option, an option without its value, and an unknown
    // command.
    for (const char* args : {"", "list --bogus", "list --search", "frobnicate"}) {
        const auto r = run_cli(args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_EQ(r.out, "") << args;
    }
}

} // namespace
