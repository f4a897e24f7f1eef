// clearvane-cli orphans over a Mac's library with removed applications' leftovers: what it
// lists and how, and what --remove moves to the Trash, as the user runs it.
#include "tests/support/cli_json.h"
#include "tests/support/orphan_fixture.h"
#include "tests/support/world_helpers.h"

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

// Runs the command-line tool as a separate process over a laid-out disk and judges it by exit
// status, output and what is on the disk afterwards. The fixture's map from each leftover's path
// to the group it belongs to is the yardstick: listings must equal it, and removals are checked by
// walking it. Snapshots of paths taken before and after a command show that listings, dry runs and
// refused removals moved nothing.
const std::string kCli = CLEARVANE_CLI;
const std::string kHome = "/Users/jo";

// The arguments go to a shell unquoted, as the redirection shows, so a value with a space in it
// needs its own quotes.
cv::test::CommandOutcome run_cli(const std::string& args) {
    // No terminal on standard input, as from a script.
    return cv::test::run_command(kCli + " " + args + " </dev/null");
}

using cv::test::json_lines;

// Every file and folder below the library places and the temporary folders, to see that
// nothing changed.
std::set<std::string> disk() {
    std::set<std::string> out;
    for (const char* root :
         {"/Users/jo/Library", "/Library", "/private/var/folders", "/Users/jo/.Trash"}) {
        // With an error code a root that is missing yields the end iterator and adds nothing,
        // where the plain constructor would throw.
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            out.insert(it->path().string());
        }
    }
    return out;
}

class OrphansCli : public cv::test::WorldTest {
protected:
    // Initialised after the base class is constructed and before SetUp and the test's body, anew
    // for each test, so one test's removals do not alter another's expectations.
    const cv::test::OrphanFixture fixture_ = cv::test::load_orphan_fixture(kHome);
};

TEST_F(OrphansCli, ListsEveryGroupWithItsEvidenceAndSizesInEachFormAndChangesNothing) {
    const auto before = disk();
    const auto json = run_cli("orphans --json");
    ASSERT_EQ(json.status, 0) << json.out;
    EXPECT_EQ(cv::test::schema_errors("orphans", json.out), "") << json.out;
    const auto doc = nlohmann::json::parse(json.out);
    // Comparing whole maps catches a missing path, an extra one and one filed under the wrong
    // group. A path listed twice would fold into one entry here; the line count further down
    // covers that.
    std::map<std::string, std::string> got;
    std::uint64_t total = 0;
    for (const auto& group : doc.at("groups")) {
        // Sizes are added up from the items, so the group's figure and the document's total must
        // both agree with what is listed beneath them.
        std::uint64_t sum = 0;
        EXPECT_EQ(group.at("item_count"), group.at("items").size());
        for (const auto& item : group.at("items")) {
            got[item.at("path")] = item.at("belongs_to");
            EXPECT_EQ(item.at("belongs_to"), group.at("belongs_to"));
            EXPECT_GT(item.at("size_bytes").get<std::uint64_t>(), 0u) << item;
            sum += item.at("size_bytes").get<std::uint64_t>();
        }
        EXPECT_EQ(group.at("size_bytes"), sum);
        total += sum;
    }
    EXPECT_EQ(doc.at("size_bytes"), total);
    EXPECT_EQ(got, fixture_.expected);
    EXPECT_EQ(doc.at("unread"), nlohmann::json::array());

    const auto lines = json_lines(run_cli("orphans --json-lines").out);
    // One line for each item and a closing line. Stops the test on a mismatch, since the loop
    // below indexes the lines without a check.
    ASSERT_EQ(lines.size(), fixture_.expected.size() + 1);
    // Runs on across the groups: the lines are the document's items flattened, in the same order.
    std::size_t n = 0;
    for (const auto& group : doc.at("groups")) {
        for (const auto& item : group.at("items")) {
            EXPECT_EQ(lines[n++], item);
        }
    }
    EXPECT_EQ(cv::test::schema_errors("orphans_lines_end", lines.back().dump()), "");
    EXPECT_EQ(cv::test::schema_errors("orphan", lines.front().dump()), "");

    const auto text = run_cli("orphans");
    ASSERT_EQ(text.status, 0);
    // The leading newline ties the match to the start of a line, and the text ends at a tab so
    // that the columns after it stay open.
    EXPECT_NE(text.out.find("\ncom.logi.ghub (lghub)\tlaunch_job\t"), std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("\n  /Library/Application Support/lghub\t52 Bytes\tsupport folder: "
                            "named lghub: the launch job /Library/LaunchAgents/com.logi.ghub.plist "
                            "ties it to /Applications/lghub.app, which no longer exists; needs an "
                            "administrator\n"),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("\nTotal: " + std::to_string(doc.at("groups").size()) + " groups, " +
                            std::to_string(fixture_.expected.size()) + " items, "),
              std::string::npos)
        << text.out;
    EXPECT_EQ(disk(), before);
}

TEST_F(OrphansCli, RemoveMovesTheChosenGroupsToTheTrashAndSaysWhatStayed) {
    const std::string sketch = "com.bohemiancoding.sketch3";
    const auto before = disk();
    const auto dry = run_cli("orphans --remove " + sketch + " com.logi.ghub --dry-run --json");
    ASSERT_EQ(dry.status, 0) << dry.out;
    EXPECT_EQ(cv::test::schema_errors("orphans_dry_run", dry.out), "") << dry.out;
    const auto planned = nlohmann::json::parse(dry.out);
    // The groups come back in an order other than the one they were asked in.
    EXPECT_EQ(planned.at("groups"), (nlohmann::json{"com.logi.ghub", sketch}));
    EXPECT_EQ(planned.at("kept").size(), 3u) << planned; // the system's items of G HUB
    EXPECT_EQ(disk(), before);

    // Without a terminal and without --yes, nothing happens.
    EXPECT_EQ(run_cli("orphans --remove " + sketch).status, 4);
    // One unknown group fails the whole command, even with --yes: the known group named beside it
    // must stay too, which the next snapshot checks.
    EXPECT_EQ(run_cli("orphans --remove com.nobody.app " + sketch + " --yes").status, 18);
    EXPECT_EQ(disk(), before);

    const auto removed = run_cli("orphans --remove " + sketch + " --yes --json");
    ASSERT_EQ(removed.status, 0) << removed.out;
    EXPECT_EQ(cv::test::schema_errors("orphans_removal", removed.out), "") << removed.out;
    const auto result = nlohmann::json::parse(removed.out);
    EXPECT_EQ(result.at("result"), "removed");
    std::size_t sketch_items = 0;
    // Splits every known leftover in two: the chosen group's must be gone and all others still in
    // place.
    for (const auto& [path, group] : fixture_.expected) {
        if (group == sketch) {
            ++sketch_items;
            EXPECT_FALSE(cv::test::present(path)) << path;
        } else {
            EXPECT_TRUE(cv::test::present(path)) << path;
        }
    }
    ASSERT_EQ(result.at("trashed").size(), sketch_items);
    // The new place must exist in the user's own Trash, which shows that the item was moved and
    // not deleted.
    for (const auto& moved : result.at("trashed")) {
        const std::string to = moved.at("to");
        EXPECT_TRUE(to.starts_with(kHome + "/.Trash/")) << to;
        EXPECT_TRUE(cv::test::present(to)) << to;
    }
    EXPECT_EQ(result.at("remaining"), nlohmann::json::array());

    // The user may not move the system's items: named as still there, with why.
    const auto lines = json_lines(run_cli("orphans --remove com.logi.ghub --yes --json-lines").out);
    // Six events and a closing line. Three events are counted as remaining below, which leaves
    // three items that did move.
    ASSERT_EQ(lines.size(), 7u);
    std::size_t remaining = 0;
    // Stops one short of the end, as the closing line has no event and is checked on its own.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        EXPECT_EQ(cv::test::schema_errors("orphans_event", lines[i].dump()), "") << lines[i];
        const std::string path = lines[i].at("path");
        if (lines[i].at("event") == "remaining") {
            ++remaining;
            EXPECT_FALSE(path.starts_with(kHome + "/")) << path;
            EXPECT_TRUE(cv::test::present(path)) << path;
        } else {
            EXPECT_FALSE(cv::test::present(path)) << path;
        }
    }
    EXPECT_EQ(remaining, 3u);
    EXPECT_EQ(lines.back().at("result"), "items-remain");
    EXPECT_EQ(cv::test::schema_errors("orphans_removal_lines_end", lines.back().dump()), "")
        << lines.back();
    // The three items that stayed still make up the group, so a second try ends with 9 and not
    // with the 18 of an unknown group.
    EXPECT_EQ(run_cli("orphans --remove com.logi.ghub --yes").status, 9);
}

// What a place that cannot be read withholds, and why, in the listing itself.
TEST_F(OrphansCli, APlaceThatCannotBeReadIsNamedAndWithholdsWhatItMayOwn) {
    cv::test::make_dir("/Applications/Private");
    // Mode 0 denies reading to the folder's owner as well; root would not be held back by it.
    ASSERT_EQ(::chmod("/Applications/Private", 0), 0);
    const auto text = run_cli("orphans");
    ASSERT_EQ(text.status, 0);
    // One unreadable folder empties the whole offer, because an application in it could own any of
    // the leftovers.
    EXPECT_NE(text.out.find("\nTotal: 0 groups, 0 items, "), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("\nNot read: /Applications/Private (Permission denied); what an "
                            "application there may own is not offered\n"),
              std::string::npos)
        << text.out;
    const auto json = nlohmann::json::parse(run_cli("orphans --json").out);
    EXPECT_EQ(json.at("unread"), (nlohmann::json{{{"path", "/Applications/Private"},
                                                  {"reason", "Permission denied"}}}));
    // Counts items, not groups.
    EXPECT_EQ(json.at("withheld"), fixture_.expected.size());
    // No group is named and none is on offer: the command succeeds, and the loop below checks that
    // it took nothing.
    EXPECT_EQ(run_cli("orphans --remove --yes").status, 0);
    for (const auto& [path, group] : fixture_.expected) {
        EXPECT_TRUE(cv::test::present(path)) << path;
    }
}

} // namespace
