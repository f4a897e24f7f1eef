// clearvane-cli leftovers as a user would run it before removing.
#include "tests/support/world_helpers.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace {

cv::test::CommandOutcome run_cli(const std::string& args) {
    return cv::test::run_command(std::string(CLEARVANE_CLI) + " " + args);
}

std::vector<nlohmann::json> json_lines(const std::string& out) {
    std::vector<nlohmann::json> lines;
    std::size_t start = 0;
    while (start < out.size()) {
        const std::size_t end = out.find('\n', start);
        lines.push_back(nlohmann::json::parse(out.substr(start, end - start)));
        start = end + 1;
    }
    return lines;
}

class Leftovers : public cv::test::WorldTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(cv::test::make_app("/Applications/Foo.app", "Foo", "com.example.foo").ok());
        // Another installed application whose identifier starts with Foo's.
        ASSERT_TRUE(
            cv::test::make_app("/Applications/Foobar.app", "Foobar", "com.example.foobar").ok());
        ASSERT_TRUE(
            cv::test::write_file("/Users/jo/Library/Application Support/Foo/data", "twelve bytes")
                .ok());
        cv::test::touch("/Users/jo/Library/Application Support/Foo/more");
        cv::test::touch("/Users/jo/Library/Caches/com.example.foo");
        cv::test::touch("/Users/jo/Library/Caches/com.example.foobar");
        cv::test::touch("/Users/jo/Library/Caches/Other");
    }
};

TEST_F(Leftovers, ListsWhatARemovalWouldTrashWithReasonAndSizeAndChangesNothing) {
    const auto json = run_cli("leftovers /Applications/Foo.app --json");
    ASSERT_EQ(json.status, 0);
    const auto lines = json_lines(json.out);
    ASSERT_EQ(lines.size(), 2u) << json.out;
    EXPECT_EQ(lines[0], (nlohmann::json{{"path", "/Users/jo/Library/Application Support/Foo"},
                                        {"sweep", "fun_File_DirRemoveToTrash"},
                                        {"reason",
                                         {{"key", "Foo"},
                                          {"rule", "named folder"},
                                          {"place", "/Users/jo/Library/Application Support"}}},
                                        {"size", 13}}));
    EXPECT_EQ(lines[1], (nlohmann::json{{"path", "/Users/jo/Library/Caches/com.example.foo"},
                                        {"sweep", "fun_File_GetAllFile_LibraryCaches"},
                                        {"reason",
                                         {{"key", "com.example.foo"},
                                          {"rule", "identifier"},
                                          {"place", "/Users/jo/Library/Caches"}}},
                                        {"size", 1}}));

    const auto text = run_cli("leftovers /Applications/Foo.app");
    ASSERT_EQ(text.status, 0);
    EXPECT_EQ(text.out, "/Users/jo/Library/Application Support/Foo\tfun_File_DirRemoveToTrash\t"
                        "named folder Foo in /Users/jo/Library/Application Support\t13\n"
                        "/Users/jo/Library/Caches/com.example.foo\t"
                        "fun_File_GetAllFile_LibraryCaches\t"
                        "identifier com.example.foo in /Users/jo/Library/Caches\t1\n");
    EXPECT_TRUE(cv::test::present("/Users/jo/Library/Application Support/Foo/data"));
    EXPECT_TRUE(cv::test::present("/Users/jo/Library/Caches/com.example.foo"));
}

TEST_F(Leftovers, ASecondCopyKeepsWhatItSharesAndTheListingSaysWhy) {
    ASSERT_TRUE(
        cv::test::make_app("/Users/jo/Applications/Foo.app", "Foo", "com.example.foo").ok());
    const auto lines = json_lines(run_cli("leftovers /Applications/Foo.app --json").out);
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& line : lines) {
        ASSERT_TRUE(line.contains("kept")) << line;
        EXPECT_NE(line["kept"].get<std::string>().find("/Users/jo/Applications/Foo.app"),
                  std::string::npos);
    }
}

TEST_F(Leftovers, ALaunchAgentCraftedAgainstTheReaderIsSkippedWithALogLine) {
    const std::string crafted = "/Users/jo/Library/LaunchAgents/com.example.nul.plist";
    ASSERT_TRUE(cv::test::write_file(
                    crafted, cv::test::nul_keyed_job("/Applications/Foo.app/Contents/MacOS/agent"))
                    .ok());
    const auto json = run_cli("leftovers /Applications/Foo.app --json");
    ASSERT_EQ(json.status, 0) << json.out; // not ended by SIGABRT
    const auto lines = json_lines(json.out);
    ASSERT_EQ(lines.size(), 2u) << json.out; // the same two as without the crafted agent
    for (const auto& line : lines) {
        EXPECT_NE(line["path"], crafted);
    }
    EXPECT_TRUE(cv::test::present(crafted));
    EXPECT_TRUE(cv::test::eventually(
        [&] {
            return cv::test::log_has("MSG launch job skipped: not a property list this reader "
                                     "accepts: " +
                                     crafted);
        },
        std::chrono::seconds(10)));
}

TEST_F(Leftovers, UnknownRecordAndBadArguments) {
    EXPECT_EQ(run_cli("leftovers /Applications/None.app").status, 1);
    EXPECT_EQ(run_cli("leftovers /Applications/Foo.app/").status, 1); // not the recorded path
    EXPECT_EQ(run_cli("leftovers").status, 2);
    EXPECT_EQ(run_cli("leftovers /Applications/Foo.app --bogus").status, 2);
    EXPECT_EQ(run_cli("leftovers /Applications/Foo.app /Applications/Bar.app").status, 2);
}

} // namespace
