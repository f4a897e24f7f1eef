// clearvane-cli analyse as a script would run it, from inside the installed bundle.
#include "tests/support/world.h"

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sys/wait.h>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

const std::string kCli = "/Applications/Clearvane.app/Contents/MacOS/clearvane-cli";

// Gives the exit status and the output; the arguments are joined to the command as one string.
std::pair<int, std::string> run(const std::string& args) {
    auto outcome = cv::test::run_command(kCli + " " + args);
    return {outcome.status, std::move(outcome.out)};
}

using CliAnalyse = cv::test::WorldTest;

TEST_F(CliAnalyse, JsonAndText) {
    // The tool is copied to its installed place because the test later looks for a file in the
    // Contents folder of that same bundle.
    fs::create_directories(fs::path(kCli).parent_path());
    fs::copy_file(CLEARVANE_CLI, kCli, fs::copy_options::overwrite_existing);
    cv::test::BundleSpec bundle_spec;
    bundle_spec.strings = {{"CFBundleName", "Zoom"}, {"CFBundleIdentifier", "us.zoom.xos"}};
    ASSERT_TRUE(cv::test::make_bundle("/Applications/zoom.us.app", bundle_spec).ok());
    ASSERT_TRUE(cv::test::write_file("/Applications/zoom.us.app/Contents/MacOS/zoom",
                                     std::string(2048, 'z'))
                    .ok());

    const auto [status, out] = run("analyse /Applications/zoom.us.app --json");
    ASSERT_EQ(status, 0) << out;
    const auto j = nlohmann::json::parse(out);
    // Contents and Contents/MacOS make the two folders, so the bundle itself is not counted. The
    // files are zoom and the one make_bundle wrote.
    EXPECT_EQ(j["folders"], 2);
    EXPECT_EQ(j["files"], 2);
    // The zoom file alone has 2048 bytes, so a larger sum shows that the other file was added.
    EXPECT_GT(j["bytes"].get<std::uint64_t>(), 2048u);
    EXPECT_EQ(j["rank"], 255); // the sample database has zoom.us.app.txt
    EXPECT_EQ(j["difficulty"], "Difficult");
    EXPECT_EQ(j["instruction_files"], nlohmann::json::array({"Delete_Cml.txt"}));
    ASSERT_EQ(j["rows"].size(), 2u);
    for (const auto& row : j["rows"]) {
        EXPECT_TRUE(row.contains("FileName") && row.contains("FileSize") &&
                    row.contains("FilePath"));
    }
    EXPECT_TRUE(fs::exists("/Applications/Clearvane.app/Contents/Delete_FoldersFiles.txt"));

    // The same bundle with a trailing slash must still find its rating, now as labelled lines.
    const auto text = run("analyse /Applications/zoom.us.app/");
    EXPECT_EQ(text.first, 0);
    EXPECT_NE(text.second.find("Difficulty: Difficult\n"), std::string::npos) << text.second;
    EXPECT_NE(text.second.find("Instruction files: Delete_Cml.txt\n"), std::string::npos);

    // A script can tell the failures apart: 1 for an application that is not there, 2 for a
    // missing argument.
    EXPECT_EQ(run("analyse /Applications/None.app").first, 1);
    EXPECT_EQ(run("analyse").first, 2);
}

} // namespace
