// clearvane-cli analyse as a script would run it, from inside the installed bundle.
#include "tests/app/cli/installed.h"
#include "tests/support/cli_json.h"
#include "tests/support/world.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sys/wait.h>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

using cv::test::installed::kCli;

// Gives the exit status first and the captured output second, so a test can unpack both. The
// arguments are pasted after the program's path as they stand, so quoting is up to the caller.
std::pair<int, std::string> run(const std::string& args) {
    auto outcome = cv::test::run_command(kCli + " " + args);
    return {outcome.status, std::move(outcome.out)};
}

using CliAnalyse = cv::test::WorldTest;

TEST_F(CliAnalyse, JsonAndText) {
    // kCli is a path inside the installed bundle, so the built program is copied there before the
    // first run. copy_file does not create missing folders, hence the call before it, and
    // overwriting lets a copy already in place be replaced.
    fs::create_directories(fs::path(kCli).parent_path());
    fs::copy_file(CLEARVANE_CLI, kCli, fs::copy_options::overwrite_existing);
    cv::test::BundleSpec bundle_spec;
    bundle_spec.strings = {{"CFBundleName", "Zoom"}, {"CFBundleIdentifier", "us.zoom.xos"}};
    ASSERT_TRUE(cv::test::make_bundle("/Applications/zoom.us.app", bundle_spec).ok());
    // Exactly 2048 bytes, so the row's figures can be pinned below: 2048 / 1024 gives "2.00 KB".
    ASSERT_TRUE(cv::test::write_file("/Applications/zoom.us.app/Contents/MacOS/zoom",
                                     std::string(2048, 'z'))
                    .ok());
    // A name that needs escaping, with a byte that is not UTF-8, in a folder whose text does too.
    const std::string odd_folder = "/Applications/zoom.us.app/Contents/R\xc3\xa9s \"q\"";
    // \xc3\xa9 is valid UTF-8 and must come out unchanged, while the lone \xff cannot be and is
    // expected as U+FFFD, the bytes ef bf bd. The tab, backslash and quotes need JSON escapes.
    ASSERT_TRUE(cv::test::write_file(odd_folder + "/a\tb\\c\xff.txt", "").ok());

    const auto [status, out] = run("analyse /Applications/zoom.us.app --json");
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(cv::test::schema_errors("analyse", out), "") << out;
    const auto j = nlohmann::json::parse(out);
    EXPECT_EQ(j["name"], "Zoom");
    EXPECT_EQ(j["path"], "/Applications/zoom.us.app");
    EXPECT_EQ(j["bundle_id"], "us.zoom.xos");
    // The bundle's own folder is not counted: the three are Contents, MacOS and the odd folder.
    // The three files are Info.plist and the two written above.
    EXPECT_EQ(j["folders"], 3);
    EXPECT_EQ(j["files"], 3);
    // Only a lower bound: the 2048 bytes of zoom plus an Info.plist whose length the test does not
    // fix.
    EXPECT_GT(j["size_bytes"].get<std::uint64_t>(), 2048u);
    EXPECT_EQ(j["rank"], 255); // the sample database has zoom.us.app.txt
    EXPECT_EQ(j["difficulty"], "Difficult");
    EXPECT_NE(j["difficulty_reason"].get<std::string>().find("removal database"),
              std::string::npos);
    EXPECT_EQ(j["instruction_files"], nlohmann::json::array({"Delete_Cml.txt"}));
    ASSERT_EQ(j["rows"].size(), 3u);
    // Rows are found by name, so their order is left open. The counters matter because a loop that
    // matched nothing would otherwise pass without checking a single path or size.
    int odd = 0;
    int zoom = 0;
    for (const auto& row : j["rows"]) {
        if (row["name"] == "a\tb\\c\xef\xbf\xbd.txt") {
            ++odd;
            EXPECT_EQ(row["path"], "/Applications/zoom.us.app/Contents/R\xc3\xa9s \"q\"/a\tb\\c"
                                   "\xef\xbf\xbd.txt");
            EXPECT_EQ(row["size_bytes"], 0);
        } else if (row["name"] == "zoom") {
            ++zoom;
            EXPECT_EQ(row["path"], "/Applications/zoom.us.app/Contents/MacOS/zoom");
            EXPECT_EQ(row["size_bytes"], 2048);
            EXPECT_EQ(row["size"], "2.00 KB");
        }
    }
    EXPECT_EQ(odd, 1) << out;
    EXPECT_EQ(zoom, 1) << out;

    // One line per row, then the figures.
    const auto lines = run("analyse /Applications/zoom.us.app --json-lines");
    EXPECT_EQ(lines.first, 0);
    // Three rows and the closing figures make four lines. A raw line break inside a name would
    // raise the count.
    EXPECT_EQ(std::count(lines.second.begin(), lines.second.end(), '\n'), 4) << lines.second;
    const std::vector<nlohmann::json> objects = cv::test::json_lines(lines.second);
    // Stops here on empty output, since back() below needs at least one element.
    ASSERT_FALSE(objects.empty());
    // Leaves out the last object, which has a schema definition of its own. Writing i + 1 < size()
    // avoids subtracting from an unsigned size.
    for (std::size_t i = 0; i + 1 < objects.size(); ++i) {
        EXPECT_EQ(cv::test::schema_errors("analysis_row", objects[i].dump()), "") << objects[i];
    }
    EXPECT_EQ(cv::test::schema_errors("analyse_lines_end", objects.back().dump()), "")
        << objects.back();
    EXPECT_TRUE(fs::exists("/Applications/Clearvane.app/Contents/Delete_FoldersFiles.txt"));

    // The trailing slash is deliberate: the path must be accepted with it as well as without.
    const auto text = run("analyse /Applications/zoom.us.app/");
    EXPECT_EQ(text.first, 0);
    EXPECT_NE(text.second.find("Difficulty: Difficult\n"), std::string::npos) << text.second;
    EXPECT_NE(text.second.find("Instruction files: Delete_Cml.txt\n"), std::string::npos);
    EXPECT_NE(text.second.find("Why: the vendor's removal database holds removal instructions"),
              std::string::npos)
        << text.second;

    // Without instructions: the places counted, and that there are none.
    ASSERT_TRUE(cv::test::make_bundle("/Applications/Plain.app", bundle_spec).ok());
    // Uses the other spelling of the command, so both are run against a real bundle.
    const auto plain = run("analyze /Applications/Plain.app");
    EXPECT_EQ(plain.first, 0);
    EXPECT_NE(plain.second.find("Difficulty: Easy\nWhy: traces of it were found in 0 of the 18 "
                                "places"),
              std::string::npos)
        << plain.second;
    EXPECT_NE(plain.second.find("Instruction files: none"), std::string::npos) << plain.second;

    // A path that does not exist and a missing PATH argument are told apart by status, 10 against
    // 2.
    EXPECT_EQ(run("analyse /Applications/None.app").first, 10);
    EXPECT_EQ(run("analyse").first, 2);
}

} // namespace
