// What the user keeps, for one removal (remove --keep, the window's check boxes) and for good
// (clearvane-cli exclusions), as the world's user against the root helper under the service
// manager: kept items survive both sweeps, exclusions hold across commands, and what the user
// can write (the keep file beside the plan, the preferences) only ever keeps more.
#include "tests/app/cli/installed.h"
#include "tests/support/as_user.h"
#include "tests/support/cli_json.h"
#include "tests/support/disk_paths.h"
#include "tests/support/read_file.h"
#include "tests/support/world_agent.h"
#include "tests/support/world_helpers.h"

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using cv::test::present;
using cv::test::touch;
using namespace cv::test::installed;

const std::string kHome = "/Users/jo";
const std::string kLib = kHome + "/Library";
const std::string kPrefs = kLib + "/Preferences/" APP_IDENTIFIER ".plist";
const std::string kApp = "/Applications/Kestrel.app";
// Kestrel's leftovers: two of the user's, two of root's; the removal database has none for it.
const std::string kUserCache = kLib + "/Caches/com.kestrel.app";
const std::string kUserPrefs = kLib + "/Preferences/com.kestrel.app.plist";
const std::string kRootSupport = "/Library/Application Support/Kestrel";
const std::string kRootCache = "/Library/Caches/com.kestrel.app";
const std::string kShared = "/Users/Shared/Kestrel";

const std::string kAsJo = cv::test::as_user_command(cv::test::jo_at_home().registered_with_agent());

cv::test::CommandOutcome as_jo(const std::string& args) {
    return cv::test::run_command(kAsJo + kCli + " " + args + " </dev/null");
}

// The same with standard error, where refusals and warnings go.
cv::test::CommandOutcome as_jo_all(const std::string& args) {
    return cv::test::run_command("{ " + kAsJo + kCli + " " + args + " </dev/null 2>&1; }");
}

void chown_jo(const std::string& path) {
    ASSERT_EQ(std::system(("chown -R jo:staff '" + path + "'").c_str()), 0) << path;
}

std::set<std::string> texts(const nlohmann::json& array) {
    std::set<std::string> out;
    for (const auto& t : array) {
        out.insert(t.get<std::string>());
    }
    return out;
}

// Every path below the folders a removal may touch, but the Trash folders and Clearvane's own.
std::set<std::string> snapshot() {
    return cv::test::paths_below({"/Applications", "/Library", "/Users", "/private/var/folders"},
                                 {kHome + "/.Trash", "/Applications/Clearvane.app",
                                  kLib + "/Application Support/Clearvane", kPrefs});
}

class KeepCli : public cv::test::WorldTest {
protected:
    void SetUp() override {
        cv::test::agent::set_answer("grant");
        ASSERT_TRUE(cv::test::make_app(kApp, "Kestrel", "com.kestrel.app").ok());
        ASSERT_TRUE(cv::test::make_app("/Applications/Other.app", "Other", "com.other.app").ok());
        touch(kUserCache + "/data");
        touch(kUserPrefs);
        touch(kLib + "/Caches/com.other.app/keep");
        chown_jo(kLib);
        touch(kShared + "/data");
        chown_jo(kShared);
        touch(kRootSupport + "/data");
        touch(kRootCache + "/data");
        touch("/Library/Application Support/Other/keep");
    }
};

TEST_F(KeepCli, KeptItemsSurviveTheUsersAndRootsSweepsAndTheRestGoes) {
    const std::string keep = " --keep '" + kUserCache + "' --keep '" + kRootSupport +
                             "' --keep '/Library/Application Support/Other'";
    // The dry run says what stays and why, and that a path which is no leftover keeps nothing.
    const auto dry = as_jo("remove " + kApp + " --dry-run --json" + keep);
    ASSERT_EQ(dry.status, 0) << dry.out;
    EXPECT_EQ(cv::test::schema_errors("remove_dry_run", dry.out), "") << dry.out;
    const auto plan = nlohmann::json::parse(dry.out);
    const std::set<std::string> kept = texts(plan["kept"]);
    EXPECT_TRUE(kept.count(kUserCache + ": kept by you")) << dry.out;
    EXPECT_TRUE(kept.count(kRootSupport + ": kept by you")) << dry.out;
    const std::set<std::string> trash = texts(plan["trash"]);
    EXPECT_FALSE(trash.count(kUserCache)) << dry.out;
    EXPECT_FALSE(trash.count(kRootSupport)) << dry.out;
    EXPECT_TRUE(trash.count(kRootCache)) << dry.out;
    EXPECT_TRUE(trash.count(kUserPrefs)) << dry.out;
    ASSERT_EQ(plan["keep_ignored"].size(), 1u) << dry.out;
    EXPECT_TRUE(plan["keep_ignored"][0].get<std::string>().starts_with(
        "/Library/Application Support/Other: not a leftover"))
        << dry.out;
    const auto text = as_jo("remove " + kApp + " --dry-run" + keep);
    EXPECT_NE(text.out.find("keep\t" + kRootSupport + ": kept by you\n"), std::string::npos)
        << text.out;

    const auto removed = as_jo("remove " + kApp + " --yes --json" + keep);
    EXPECT_EQ(removed.status, 0) << removed.out;
    EXPECT_EQ(cv::test::schema_errors("remove", removed.out), "") << removed.out;
    // The user's sweep kept its item, and root (which alone could take /Library's) kept its own.
    EXPECT_TRUE(present(kUserCache + "/data"));
    EXPECT_TRUE(present(kRootSupport + "/data"));
    EXPECT_FALSE(present(kUserPrefs));
    EXPECT_FALSE(present(kRootCache));
    EXPECT_FALSE(present(kApp));
    const auto report = nlohmann::json::parse(removed.out);
    const std::set<std::string> report_kept = texts(report["kept"]);
    EXPECT_TRUE(report_kept.count(kUserCache + ": kept by you")) << removed.out;
    EXPECT_TRUE(report_kept.count(kRootSupport + ": kept by you")) << removed.out;
    EXPECT_EQ(report["keep_ignored"].size(), 1u) << removed.out;
}

// The keep file lies where the user writes: whatever the user puts there, root keeps at most
// what it names of its own sweeps' items and takes nothing else.
TEST_F(KeepCli, AForgedKeepFileCanOnlyKeepMoreAndRootReportsWhatItIgnored) {
    const std::string keep_file = kContents + "/Delete_Keep.txt";
    struct Case {
        const char* name;
        std::string bytes;    // the forged file, or a link target after "link:"
        bool root_cache_kept; // what the file names of root's sweeps is kept
    };
    const std::string outside = "/Library/Application Support/Other";
    const auto entry = [](const std::string& path) {
        return "<dict><key>FilePath</key><string>" + path +
               "</string><key>Why</key><string>kept by you</string></dict>";
    };
    const std::string head =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><array>";
    const std::vector<Case> cases = {
        {"entries outside the plan, the root folder and a climb out of an item",
         head + entry(outside) + entry("/") + entry("/Library") +
             entry(kRootCache + "/../../Application Support/Other") +
             "<dict><key>FilePath</key><integer>7</integer></dict></array></plist>",
         false},
        {"one item of root's kept among garbage",
         head + entry(kRootCache) + entry("") + "<string>x</string></array></plist>", true},
        {"not a property list", "rm -rf /Library", false},
        {"a link to a file of root's", "link:/private/var/root/keep-target", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const auto analysed = as_jo("analyse " + kApp);
        ASSERT_EQ(analysed.status, 0) << analysed.out;
        fs::remove(keep_file);
        if (c.bytes.starts_with("link:")) {
            std::ofstream(c.bytes.substr(5)) << head + entry(kRootCache) + "</array></plist>";
            fs::create_symlink(c.bytes.substr(5), keep_file);
            ASSERT_EQ(lchown(keep_file.c_str(), 501, 20), 0);
        } else {
            std::ofstream(keep_file) << c.bytes;
            chown_jo(keep_file);
        }
        const std::set<std::string> before = snapshot();
        const auto served = as_jo("helper delete");
        EXPECT_EQ(served.status, 0) << served.out;
        // Root's own items of the plan go unless kept; nothing outside the plan goes.
        EXPECT_EQ(present(kRootCache + "/data"), c.root_cache_kept);
        EXPECT_FALSE(present(kRootSupport));
        EXPECT_FALSE(present(kApp));
        // jo's folder in /Users/Shared is root's to sweep too.
        std::set<std::string> allowed = {kApp, kRootSupport, kRootSupport + "/data", kShared,
                                         kShared + "/data"};
        if (!c.root_cache_kept) {
            allowed.insert(kRootCache);
            allowed.insert(kRootCache + "/data");
        }
        for (const std::string& gone : cv::test::minus(before, snapshot())) {
            EXPECT_TRUE(allowed.count(gone) || gone.starts_with(kApp + "/")) << gone;
        }
        EXPECT_TRUE(present("/Library/Application Support/Other/keep"));
        if (std::string(c.name).starts_with("entries outside")) {
            EXPECT_NE(served.out.find("Keep ignored:\t" + outside), std::string::npos)
                << served.out;
            EXPECT_TRUE(
                cv::test::log_shows("keep entry ignored, not an item of this removal: " + outside));
        }
        fs::remove_all(kRootSupport);
        fs::remove_all(kRootCache);
        fs::remove(keep_file);
    }
}

TEST_F(KeepCli, AnExclusionHoldsAcrossCommandsAndRootKeepsTheUsersOwnItemsByIt) {
    ASSERT_TRUE(cv::test::make_app("/Applications/Wren.app", "Wren", "com.wren.app").ok());
    touch(kLib + "/Containers/com.gone.tool/data");
    touch(kLib + "/Preferences/com.gone.tool.plist");
    chown_jo(kLib);
    const auto offered = as_jo("orphans --json");
    ASSERT_EQ(offered.status, 0) << offered.out;
    ASSERT_NE(offered.out.find("\"com.gone.tool\""), std::string::npos) << offered.out;

    for (const std::string& v : {kUserCache, kShared, kRootSupport, std::string("com.gone.tool"),
                                 std::string("/Applications/Wren.app")}) {
        const auto added = as_jo("exclusions add '" + v + "'");
        ASSERT_EQ(added.status, 0) << v << ": " << added.out;
    }
    const auto listed = as_jo("exclusions list --json");
    ASSERT_EQ(listed.status, 0) << listed.out;
    EXPECT_EQ(cv::test::schema_errors("exclusions", listed.out), "") << listed.out;
    const auto list = nlohmann::json::parse(listed.out);
    ASSERT_EQ(list.size(), 5u) << listed.out;
    EXPECT_EQ(list[4]["kind"], "application");
    EXPECT_EQ(list[4]["identifier"], "com.wren.app");
    EXPECT_EQ(list[3]["kind"], "identifier");

    // leftovers lists them as kept; orphans never offers them.
    const auto left = as_jo("leftovers " + kApp + " --json");
    ASSERT_EQ(left.status, 0) << left.out;
    bool marked = false;
    for (const auto& item : nlohmann::json::parse(left.out)) {
        if (item["path"] == kUserCache) {
            marked = item["kept"] == "excluded in Settings";
        }
    }
    EXPECT_TRUE(marked) << left.out;
    const auto offered_now = as_jo("orphans --json");
    EXPECT_EQ(offered_now.out.find("com.gone.tool"), std::string::npos) << offered_now.out;
    EXPECT_EQ(as_jo("orphans --remove com.gone.tool --yes").status, 18);
    EXPECT_TRUE(present(kLib + "/Containers/com.gone.tool/data"));

    // An excluded application is refused by path and by identifier, and nothing is touched.
    for (const std::string& how :
         {std::string("/Applications/Wren.app"), std::string("--bundle-id com.wren.app")}) {
        const auto refused = as_jo_all("remove " + how + " --yes");
        EXPECT_EQ(refused.status, 3) << refused.out;
        EXPECT_NE(refused.out.find("excluded in Settings"), std::string::npos) << refused.out;
        EXPECT_TRUE(present("/Applications/Wren.app"));
    }

    // Root reads the list itself, and for the user's own items alone: the helper's request
    // after an analysis (no keep file) keeps jo's folder in /Users/Shared, takes root's.
    ASSERT_EQ(as_jo("analyse " + kApp).status, 0);
    ASSERT_FALSE(present(kContents + "/Delete_Keep.txt"));
    ASSERT_EQ(as_jo("helper delete").status, 0);
    EXPECT_TRUE(present(kShared + "/data"));
    EXPECT_FALSE(present(kRootSupport));
    EXPECT_FALSE(present(kRootCache));

    // The removal itself: by identifier, in the user's rights, the excluded cache stays.
    ASSERT_TRUE(cv::test::make_app(kApp, "Kestrel", "com.kestrel.app").ok());
    const auto removed = as_jo("remove --bundle-id com.kestrel.app --yes --json");
    EXPECT_EQ(removed.status, 0) << removed.out;
    EXPECT_TRUE(present(kUserCache + "/data"));
    EXPECT_FALSE(present(kUserPrefs));
    EXPECT_NE(removed.out.find(kUserCache + ": excluded in Settings"), std::string::npos)
        << removed.out;

    // Taken off the list, it goes with the next removal.
    ASSERT_EQ(as_jo("exclusions remove '" + kUserCache + "'").status, 0);
    ASSERT_TRUE(cv::test::make_app(kApp, "Kestrel", "com.kestrel.app").ok());
    EXPECT_EQ(as_jo("remove " + kApp + " --yes").status, 0);
    EXPECT_FALSE(present(kUserCache));
}

// Root removing for its users, as a management system does: each home's worker keeps what was
// named to keep there and what that user's own exclusions name.
TEST_F(KeepCli, RootsRemovalForAUserKeepsWhatTheUserExcludedAndWhatItWasToldToKeep) {
    ASSERT_EQ(as_jo("exclusions add '" + kUserPrefs + "'").status, 0);
    const auto removed =
        cv::test::run_command(kCli + " remove " + kApp + " --yes --user jo --json --keep '" +
                              kUserCache + "' </dev/null");
    EXPECT_EQ(removed.status, 0) << removed.out;
    EXPECT_EQ(cv::test::schema_errors("remove", removed.out), "") << removed.out;
    EXPECT_TRUE(present(kUserCache + "/data"));
    EXPECT_TRUE(present(kUserPrefs));
    EXPECT_FALSE(present(kApp));
    EXPECT_FALSE(present(kRootCache));
    const auto report = nlohmann::json::parse(removed.out);
    ASSERT_EQ(report["homes"].size(), 1u) << removed.out;
    const std::set<std::string> kept = texts(report["homes"][0]["kept"]);
    EXPECT_TRUE(kept.count(kUserCache + ": kept by you")) << removed.out;
    EXPECT_TRUE(kept.count(kUserPrefs + ": excluded in Settings")) << removed.out;
    EXPECT_TRUE(report["keep_ignored"].empty()) << removed.out;
}

// The preferences file is the user's: one that is a link or too large is read by no one, said
// so, and the removal takes what it would without it, no more.
TEST_F(KeepCli, AHostileExclusionsFileIsRefusedAndKeepsNothing) {
    struct Case {
        const char* name;
        const char* says;
    };
    for (const Case c : {Case{"a symbolic link", "symbolic link"},
                         Case{"a huge file", "bytes long"}, Case{"garbage", "property list"}}) {
        SCOPED_TRACE(c.name);
        SetUp();
        fs::remove(kPrefs);
        const std::string target = "/private/var/root/exclusions-target";
        const std::string listing =
            "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Exclusions</key><array>"
            "<dict><key>Kind</key><string>path</string><key>Value</key><string>" +
            kUserCache + "</string></dict></array></dict></plist>";
        if (std::string(c.name) == "a symbolic link") {
            std::ofstream(target) << listing;
            fs::create_symlink(target, kPrefs);
            ASSERT_EQ(lchown(kPrefs.c_str(), 501, 20), 0);
        } else if (std::string(c.name) == "a huge file") {
            std::ofstream(kPrefs) << listing << std::string(300 * 1024, '\n');
            chown_jo(kPrefs);
        } else {
            std::ofstream(kPrefs) << "<plist><dict><key>Exclusions</key><string>x</string>";
            chown_jo(kPrefs);
        }
        const auto listed = as_jo_all("exclusions list");
        EXPECT_EQ(listed.status, 1) << listed.out;
        EXPECT_NE(listed.out.find(c.says), std::string::npos) << listed.out;
        const auto added = as_jo_all("exclusions add com.example.thing");
        EXPECT_EQ(added.status, 1) << added.out;
        EXPECT_EQ(fs::is_symlink(kPrefs), std::string(c.name) == "a symbolic link");

        const auto removed = as_jo("remove " + kApp + " --yes --json");
        EXPECT_EQ(removed.status, 0) << removed.out;
        EXPECT_EQ(cv::test::schema_errors("remove", removed.out), "") << removed.out;
        EXPECT_FALSE(nlohmann::json::parse(removed.out)["exclusions_problem"].is_null());
        // As without the file: everything of the removal goes, nothing else.
        EXPECT_FALSE(present(kUserCache));
        EXPECT_FALSE(present(kRootSupport));
        EXPECT_TRUE(present(kLib + "/Caches/com.other.app/keep"));
        EXPECT_TRUE(present("/Library/Application Support/Other/keep"));
        if (std::string(c.name) == "a symbolic link") {
            EXPECT_EQ(cv::test::read_file(target), listing);
        }
        fs::remove(kPrefs);
    }
}

} // namespace
