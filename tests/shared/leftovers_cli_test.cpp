// clearvane-cli leftovers as a user would run it before removing.
#include "tests/support/cli_json.h"
#include "tests/support/world_helpers.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <set>

#include <gtest/gtest.h>

namespace {

// Runs the command-line tool against a small world and checks its exit status, its JSON and text
// output, and the files and log lines found afterwards. SetUp gives each test an installed Foo
// with two leftovers, beside items that belong to another application or to none, so a test
// expects those two plus whatever it adds for Foo itself. The run_cli helper pastes its arguments
// unquoted into one command string, and json_lines turns line-by-line output into objects that can
// be compared with the array form.
cv::test::CommandOutcome run_cli(const std::string& args) {
    return cv::test::run_command(std::string(CLEARVANE_CLI) + " " + args);
}

std::vector<nlohmann::json> json_lines(const std::string& out) {
    std::vector<nlohmann::json> lines;
    std::size_t start = 0;
    while (start < out.size()) {
        // For "{}\n{}\n" the first pass takes 0 to 2 and moves to 3, the second takes 3 to 5 and
        // moves to 6, the size, which ends the loop. Empty output gives an empty vector; a blank
        // line makes parse throw, which fails the test.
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
        // These 12 bytes and the single byte of "more" add up to the 13 the listing must show for
        // the folder.
        ASSERT_TRUE(
            cv::test::write_file("/Users/jo/Library/Application Support/Foo/data", "twelve bytes")
                .ok());
        cv::test::touch("/Users/jo/Library/Application Support/Foo/more");
        cv::test::touch("/Users/jo/Library/Caches/com.example.foo");
        // This name also begins with com.example.foo, so matching by bare prefix would take
        // another application's cache; the expected count of two rules that out.
        cv::test::touch("/Users/jo/Library/Caches/com.example.foobar");
        cv::test::touch("/Users/jo/Library/Caches/Other");
    }
};

TEST_F(Leftovers, ListsWhatARemovalWouldTrashWithReasonAndSizeAndChangesNothing) {
    const auto json = run_cli("leftovers /Applications/Foo.app --json");
    ASSERT_EQ(json.status, 0);
    EXPECT_EQ(cv::test::schema_errors("leftovers", json.out), "") << json.out;
    const auto items = nlohmann::json::parse(json.out);
    ASSERT_EQ(items.size(), 2u) << json.out;
    // Whole objects are compared, so a missing, extra or renamed field fails, and the index pins
    // the order too. A null "kept" means nothing holds the item back from the removal.
    EXPECT_EQ(items[0],
              (nlohmann::json{{"path", "/Users/jo/Library/Application Support/Foo"},
                              {"kind", "support folder"},
                              {"place", "/Users/jo/Library/Application Support"},
                              {"key", "Foo"},
                              {"rule", "named folder"},
                              {"reason", "it is named Foo, found in /Users/jo/Library/Application "
                                         "Support"},
                              {"size_bytes", 13},
                              {"size", "13 Bytes"},
                              {"kept", nullptr}}));
    EXPECT_EQ(items[1], (nlohmann::json{{"path", "/Users/jo/Library/Caches/com.example.foo"},
                                        {"kind", "cache"},
                                        {"place", "/Users/jo/Library/Caches"},
                                        {"key", "com.example.foo"},
                                        {"rule", "identifier"},
                                        {"reason", "its name holds the identifier "
                                                   "com.example.foo, found in "
                                                   "/Users/jo/Library/Caches"},
                                        {"size_bytes", 1},
                                        {"size", "1 Bytes"},
                                        {"kept", nullptr}}));
    // The line form must carry the same objects in the same order as the array.
    EXPECT_EQ(json_lines(run_cli("leftovers /Applications/Foo.app --json-lines").out),
              std::vector<nlohmann::json>(items.begin(), items.end()));

    const auto text = run_cli("leftovers /Applications/Foo.app");
    ASSERT_EQ(text.status, 0);
    // Columns are parted by tabs, and the total is the sum of both items: 13 + 1 = 14.
    EXPECT_EQ(text.out, "Leftovers of Foo (/Applications/Foo.app): path, size, why\n"
                        "/Users/jo/Library/Application Support/Foo\t13 Bytes\t"
                        "support folder: it is named Foo, found in "
                        "/Users/jo/Library/Application Support\n"
                        "/Users/jo/Library/Caches/com.example.foo\t1 Bytes\t"
                        "cache: its name holds the identifier com.example.foo, found in "
                        "/Users/jo/Library/Caches\n"
                        "Total: 2 items, 14 Bytes (14 bytes) would be swept\n");
    EXPECT_TRUE(cv::test::present("/Users/jo/Library/Application Support/Foo/data"));
    EXPECT_TRUE(cv::test::present("/Users/jo/Library/Caches/com.example.foo"));
}

// The second copy shares both name and identifier, so both leftovers could be its own as well.
// They stay in the listing, still two, but "kept" turns from null into a text naming the other
// copy's path.
TEST_F(Leftovers, ASecondCopyKeepsWhatItSharesAndTheListingSaysWhy) {
    ASSERT_TRUE(
        cv::test::make_app("/Users/jo/Applications/Foo.app", "Foo", "com.example.foo").ok());
    const auto out = run_cli("leftovers /Applications/Foo.app --json").out;
    EXPECT_EQ(cv::test::schema_errors("leftovers", out), "") << out;
    const auto lines = nlohmann::json::parse(out);
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& line : lines) {
        ASSERT_TRUE(line["kept"].is_string()) << line;
        EXPECT_NE(line["kept"].get<std::string>().find("/Users/jo/Applications/Foo.app"),
                  std::string::npos);
    }
}

TEST_F(Leftovers, ALaunchAgentCraftedAgainstTheReaderIsSkippedWithALogLine) {
    // The job's program lies inside Foo.app, which would tie the file to Foo if it were accepted;
    // its absence from the listing therefore comes from the skip and not from a failed match.
    const std::string crafted = "/Users/jo/Library/LaunchAgents/com.example.nul.plist";
    ASSERT_TRUE(cv::test::write_file(
                    crafted, cv::test::nul_keyed_job("/Applications/Foo.app/Contents/MacOS/agent"))
                    .ok());
    const auto json = run_cli("leftovers /Applications/Foo.app --json-lines");
    ASSERT_EQ(json.status, 0) << json.out; // not ended by SIGABRT
    const auto lines = json_lines(json.out);
    ASSERT_EQ(lines.size(), 2u) << json.out; // the same two as without the crafted agent
    for (const auto& line : lines) {
        EXPECT_NE(line["path"], crafted);
    }
    EXPECT_TRUE(cv::test::present(crafted));
    // The log is given up to ten seconds because the line may only become visible after the
    // command has ended.
    EXPECT_TRUE(cv::test::eventually(
        [&] {
            return cv::test::log_has("MSG launch job skipped: not a property list this reader "
                                     "accepts: " +
                                     crafted);
        },
        std::chrono::seconds(10)));
}

// A launch job from outside has the caps every outside list has (plist::Limits): one beyond them
// matches nothing however it names the program, where the finder read up to 8 MiB and any
// dictionary libplist's hash could be made to stall on.
TEST_F(Leftovers, ALaunchAgentBeyondTheCapsOfAnOutsideListIsSkippedWithALogLine) {
    const std::string agents = "/Users/jo/Library/LaunchAgents/";
    // The dictionary is left open so that all three jobs share this label and program and differ
    // only in what follows. Whatever keeps one of them out of the listing must then lie in its
    // tail.
    const std::string job_head =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        "<key>Label</key><string>com.example.job</string>"
        "<key>Program</key><string>/Applications/Foo.app/Contents/MacOS/agent</string>";
    // 300 keys of the blocks "Oq" and "PP", which libplist's hash cannot tell apart.
    std::string colliding = job_head;
    // The low 12 bits of i pick the blocks, lowest first: i = 5 gives PP, Oq, PP and then nine
    // times Oq. As 300 is below 4096, the 24-character keys are all distinct. In a hash that
    // multiplies by 33 and adds each character, both blocks weigh the same: 79 * 33 + 113 = 80 *
    // 33 + 80 = 2720.
    for (int i = 0; i < 300; ++i) {
        std::string key;
        for (int b = 0; b < 12; ++b) {
            key += ((i >> b) & 1) != 0 ? "PP" : "Oq";
        }
        colliding += "<key>" + key + "</key><true/>";
    }
    // One long value and only three keys, so size alone can be the reason for refusing this file,
    // and the log must give a different reason than for the colliding one.
    const std::string outsized = job_head + "<key>Pad</key><string>" + std::string(1'200'000, 'x') +
                                 "</string></dict></plist>\n";
    ASSERT_TRUE(cv::test::write_file(agents + "com.example.colliding.plist",
                                     colliding + "</dict></plist>\n")
                    .ok());
    ASSERT_TRUE(cv::test::write_file(agents + "com.example.outsized.plist", outsized).ok());
    // Within the caps, the same job is Foo's.
    ASSERT_TRUE(
        cv::test::write_file(agents + "com.example.plain.plist", job_head + "</dict></plist>\n")
            .ok());

    const auto json = run_cli("leftovers /Applications/Foo.app --json");
    ASSERT_EQ(json.status, 0) << json.out;
    std::set<std::string> paths;
    for (const auto& item : nlohmann::json::parse(json.out)) {
        paths.insert(item["path"].get<std::string>());
    }
    // The two items from SetUp plus the plain job; neither refused job may appear, and the command
    // still ends with status 0.
    EXPECT_EQ(paths, (std::set<std::string>{"/Users/jo/Library/Application Support/Foo",
                                            "/Users/jo/Library/Caches/com.example.foo",
                                            agents + "com.example.plain.plist"}))
        << json.out;
    for (const char* why : {"not a property list this reader accepts: ",
                            "larger than a property list may be here: "}) {
        // The first letter of the reason picks the file it belongs to, so each file must be logged
        // under its own reason.
        const std::string name =
            why[0] == 'n' ? "com.example.colliding.plist" : "com.example.outsized.plist";
        EXPECT_TRUE(cv::test::eventually(
            [&] {
                return cv::test::log_has("MSG launch job skipped: " + std::string(why) + agents +
                                         name);
            },
            std::chrono::seconds(10)))
            << name;
    }
}

// Status 10 stands for a path with no application behind it and 2 for wrong usage. An unknown
// option or a second path gives 2 even though Foo.app itself is installed.
TEST_F(Leftovers, UnknownRecordAndBadArguments) {
    EXPECT_EQ(run_cli("leftovers /Applications/None.app").status, 10);
    EXPECT_EQ(run_cli("leftovers /Applications/Foo.app/").status, 0); // the same folder
    EXPECT_EQ(run_cli("leftovers").status, 2);
    EXPECT_EQ(run_cli("leftovers /Applications/Foo.app --bogus").status, 2);
    EXPECT_EQ(run_cli("leftovers /Applications/Foo.app /Applications/Bar.app").status, 2);
}

} // namespace
