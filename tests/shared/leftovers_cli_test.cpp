// clearvane-cli leftovers as a user would run it before removing.
#include "tests/support/world_helpers.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace {

cv::test::CommandOutcome run_cli(const std::string& args) {
    return cv::test::run_command(std::string(CLEARVANE_CLI) + " " + args);
}

class Leftovers : public cv::test::WorldTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(cv::test::make_app("/Applications/Foo.app", "Foo", "com.example.foo").ok());
        cv::test::touch("/Users/jo/Library/Application Support/Foo/data");
        cv::test::touch("/Users/jo/Library/Caches/com.example.foo");
        cv::test::touch("/Users/jo/Library/Caches/Other");
    }
};

TEST_F(Leftovers, ListsWhatARemovalWouldTrashAndChangesNothing) {
    const auto json = run_cli("leftovers /Applications/Foo.app --json");
    ASSERT_EQ(json.status, 0);
    std::vector<nlohmann::json> lines;
    std::size_t start = 0;
    while (start < json.out.size()) {
        const std::size_t end = json.out.find('\n', start);
        lines.push_back(nlohmann::json::parse(json.out.substr(start, end - start)));
        start = end + 1;
    }
    ASSERT_EQ(lines.size(), 2u) << json.out;
    EXPECT_EQ(lines[0], (nlohmann::json{{"path", "/Users/jo/Library/Application Support/Foo"},
                                        {"sweep", "fun_File_DirRemoveToTrash"}}));
    EXPECT_EQ(lines[1], (nlohmann::json{{"path", "/Users/jo/Library/Caches/com.example.foo"},
                                        {"sweep", "fun_File_GetAllFile_LibraryCaches"}}));

    const auto text = run_cli("leftovers /Applications/Foo.app");
    ASSERT_EQ(text.status, 0);
    EXPECT_EQ(text.out, "/Users/jo/Library/Application Support/Foo\tfun_File_DirRemoveToTrash\n"
                        "/Users/jo/Library/Caches/com.example.foo\t"
                        "fun_File_GetAllFile_LibraryCaches\n");
    EXPECT_TRUE(cv::test::present("/Users/jo/Library/Application Support/Foo/data"));
    EXPECT_TRUE(cv::test::present("/Users/jo/Library/Caches/com.example.foo"));
}

TEST_F(Leftovers, UnknownRecordAndBadArguments) {
    EXPECT_EQ(run_cli("leftovers /Applications/None.app").status, 1);
    EXPECT_EQ(run_cli("leftovers /Applications/Foo.app/").status, 1); // not the recorded path
    EXPECT_EQ(run_cli("leftovers").status, 2);
    EXPECT_EQ(run_cli("leftovers /Applications/Foo.app --bogus").status, 2);
    EXPECT_EQ(run_cli("leftovers /Applications/Foo.app /Applications/Bar.app").status, 2);
}

} // namespace
