// clearvane-cli remove as the world's user, against the root helper under the service manager and
// the vendor web service: what goes, where it goes, what stays, and the exit statuses.
#include "tests/app/cli/installed.h"
#include "tests/support/as_user.h"
#include "tests/support/cli_json.h"
#include "tests/support/leftover_fixture.h"
#include "tests/support/read_file.h"
#include "tests/support/world_agent.h"
#include "tests/support/world_helpers.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using cv::test::present;
using cv::test::touch;

using namespace cv::test::installed;
// The account every command is run as. Both of its paths are fixed here, because the tests make
// files in them, hand them to jo and then look for the same paths in the output.
const std::string kHome = "/Users/jo";
const std::string kUserTrash = kHome + "/.Trash";
// The job description the service manager starts the helper from. The tests on a missing, outdated
// or loosely protected helper change this file in place, so it lies inside what snapshot() sees.
const std::string kJob = std::string("/Library/LaunchDaemons/") + HELPER_LABEL + ".plist";

// Registered with the world's authentication agent, so that polkit asks it for this process.
const std::string kAsJo = cv::test::as_user_command(cv::test::jo_at_home().registered_with_agent());

// The arguments are pasted into a shell command, so a path with spaces has to arrive in its own
// single quotes. Standard input is /dev/null, which leaves the command no terminal to ask on:
// without --yes it ends with status 4 instead of waiting for an answer.
cv::test::CommandOutcome remove_as_jo(const std::string& args) {
    return cv::test::run_command(kAsJo + kCli + " remove " + args + " </dev/null");
}

// What the test process creates is not jo's until it is handed over, and the part of a removal
// that runs in the user's rights needs to own what it moves. The path stands between single quotes
// in a shell command, so it must not contain one. A failed ASSERT here ends this function, not the
// calling test.
void chown_jo(const std::string& path) {
    ASSERT_EQ(std::system(("chown -R jo:staff '" + path + "'").c_str()), 0) << path;
}

// Every path below the folders a removal may touch, except the ones it is meant to write to:
// the two Trash folders, the application's own bundle and support folder, the logs and the
// history of removals.
std::set<std::string> snapshot() {
    // Paths only, not contents or owners: two equal snapshots show that nothing came or went, not
    // that no byte changed. The set keeps the paths sorted, which minus() relies on.
    std::set<std::string> out;
    const std::vector<std::string> skipped = {kUserTrash, kRootTrash, "/Applications/Clearvane.app",
                                              kHome + "/Library/Application Support/Clearvane",
                                              kHome +
                                                  "/Library/Application Support/" APP_IDENTIFIER};
    for (const char* root :
         {"/Applications", "/Library", "/Users", "/private/var/root", "/private/var/folders"}) {
        // With an error code a folder that does not exist gives an end iterator at once instead of
        // an exception, so a world without one of these roots simply adds nothing for it. A failed
        // increment ends the walk of that root in the same way.
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(root, ec);
             it != fs::recursive_directory_iterator(); it.increment(ec)) {
            const std::string p = it->path().string();
            const bool skip = std::any_of(skipped.begin(), skipped.end(), [&](const auto& s) {
                // The slash keeps the match to whole path parts:
                // "/Applications/Clearvane.app/Contents" is skipped, while
                // "/Applications/Clearvane.app Helper.app" would still be recorded.
                return p == s || p.starts_with(s + "/");
            });
            if (skip) {
                // A skipped folder is not walked into. Its contents would be dropped one by one by
                // the test above anyway, so this saves the walk and does not change the result.
                if (it->is_directory()) {
                    it.disable_recursion_pending();
                }
                continue;
            }
            out.insert(p);
        }
    }
    return out;
}

// What is in a and not in b. Called as minus(before, after) it gives what went, and as
// minus(after, before) what appeared. Both arguments must be sorted the same way, as two sets of
// strings are.
std::set<std::string> minus(const std::set<std::string>& a, const std::set<std::string>& b) {
    std::set<std::string> out;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.end()));
    return out;
}

// The items given and everything below them, as they stand before the removal.
std::set<std::string> with_contents(const std::vector<std::string>& items) {
    // Reads the disk as it is now, so it has to be called once the fixture is complete and before
    // the removal; afterwards it would return little more than the names passed in.
    std::set<std::string> out;
    for (const std::string& item : items) {
        // The item is recorded whether or not it exists, so a fixture that forgot to create
        // something shows up as a difference from what really went.
        out.insert(item);
        std::error_code ec;
        // symlink_status looks at the entry itself: a link to a folder counts as one path, and
        // what lies behind it is not claimed as part of the item.
        if (fs::is_directory(fs::symlink_status(item, ec))) {
            for (const auto& e : fs::recursive_directory_iterator(item, ec)) {
                out.insert(e.path().string());
            }
        }
    }
    return out;
}

// Looks for the plain name only. Where an entry of that name is already in the Trash the new one
// is named otherwise, so this suits fixtures whose names meet an empty place; the test with marks
// covers the other case.
bool trash_holds(const std::string& trash, const std::string& name) {
    return present(trash + "/" + name);
}

// The line breaks on both sides make this a match of a whole line: "result\tremoved" is not found
// in "result\tremoved-partly\n". The first line matches through the break put in front, and the
// last one needs its own line break in the output.
bool has_line(const std::string& out, const std::string& line) {
    return ("\n" + out).find("\n" + line + "\n") != std::string::npos;
}

// Each test starts with a consenting administrator and with an unrelated application that has
// files in the user's and the system's Library. A removal that reaches too far takes one of those
// files, which the snapshot comparisons then report.
class RemoveCli : public cv::test::WorldTest {
protected:
    void SetUp() override {
        // An administrator allows the helper to run the removal instructions, unless a case says
        // otherwise.
        cv::test::agent::set_answer("grant");
        // Something that belongs to nobody's removal, in the same places.
        ASSERT_TRUE(cv::test::make_app("/Applications/Other.app", "Other", "com.other.app").ok());
        // Neighbours by name and by identifier, in the user's Library and in the system's, so that
        // both the user's sweep and root's have something they must pass over.
        touch(kHome + "/Library/Application Support/Other/keep");
        touch(kHome + "/Library/Caches/com.other.app/keep");
        touch("/Library/Application Support/Other/keep");
        chown_jo(kHome + "/Library");
    }
};

// The leftovers are listed by who takes them: the user's sweep, the database's instructions, or
// root's sweep. Together with the bundle and its temporary folder they form one expected set,
// against which first the dry run and then the real removal are held.
TEST_F(RemoveCli, OrdinaryApplicationGoesWithItsLeftoversEverywhereAndNothingElse) {
    ASSERT_TRUE(cv::test::make_app("/Applications/Skylark Notes.app", "Skylark Notes",
                                   "com.skylarksoft.notes")
                    .ok());
    const std::string lib = kHome + "/Library";
    // Swept in the user's rights.
    const std::vector<std::string> user_items = {
        lib + "/Application Support/com.skylarksoft.notes",
        lib + "/Preferences/Skylark Notes",
        lib + "/Caches/com.skylarksoft.notes",
        lib + "/Cookies/com.skylarksoft.notes.binarycookies",
        lib + "/Saved Application State/com.skylarksoft.notes.savedState",
        lib + "/Containers/com.skylarksoft.notes",
        lib + "/Preferences/com.skylarksoft.notes.plist",
        lib + "/Application Support/com.apple.sharedfilelist/"
              "com.apple.LSSharedFileList.ApplicationRecentDocuments/com.skylarksoft.notes.sfl2",
    };
    // Removed by the removal database's instructions, which the helper runs as root.
    const std::vector<std::string> instructed = {
        lib + "/Application Support/Skylark Notes",
        lib + "/Group Containers/8QX3S4G2ZK.com.skylarksoft.notes",
        "/Users/Shared/Skylark Notes",
        lib + "/LaunchAgents/com.skylarksoft.notes.sync.plist",
        lib + "/Caches/com.skylarksoft.notes.sync",
    };
    // Swept by the helper as root.
    const std::vector<std::string> root_items = {
        "/Library/Application Support/Skylark Notes",
        "/Library/Application Support/com.skylarksoft.notes",
        "/Library/Preferences/Skylark Notes",
        "/Library/Caches/com.skylarksoft.notes",
        "/Library/Preferences/com.skylarksoft.notes.plist",
        "/Library/LaunchAgents/com.skylarksoft.notes.agent.plist",
        "/Library/LaunchDaemons/com.skylarksoft.notes.daemon.plist",
        "/private/var/root/Library/Caches/com.skylarksoft.notes",
    };
    // These lists mix files and folders, told apart by their endings.
    // ".../Preferences/com.skylarksoft.notes.plist" is created as a file, while
    // ".../Caches/com.skylarksoft.notes" becomes a folder with a file "data" in it, so that a
    // whole tree has to go and not just an empty folder.
    for (const auto& list : {user_items, instructed}) {
        for (const std::string& item : list) {
            touch(item.ends_with(".plist") || item.ends_with(".sfl2") ||
                          item.ends_with("binarycookies")
                      ? item
                      : item + "/data");
        }
    }
    // Covers what lies in the user's Library. "/Users/Shared/Skylark Notes" is outside it and
    // stays with the test's account, which does not hinder instructions that run as root.
    chown_jo(lib);
    for (const std::string& item : root_items) {
        // Entries in the two launchd folders are written as real job descriptions that name a
        // program, unlike the other property lists here, which are just touched files.
        if (item.find("LaunchAgents") != std::string::npos) {
            cv::test::write_job(item, {"/Applications/Skylark Notes.app/Contents/MacOS/agent",
                                       std::nullopt, false});
        } else if (item.find("LaunchDaemons") != std::string::npos) {
            // The daemon's program lies in the application's support folder, not in its bundle, so
            // the pair covers both places a job may point to.
            cv::test::write_job(
                item, {"/Library/Application Support/Skylark Notes/daemon", std::nullopt, false});
        } else {
            touch(item.ends_with(".plist") ? item : item + "/data");
        }
    }
    // A per-user temporary folder, swept although it is outside the home folder. Its parents "ab"
    // and "T" are handed to jo as well and are expected to stay, since only the last folder
    // carries the application's identifier.
    touch("/private/var/folders/vd/ab/T/com.skylarksoft.notes/tmp");
    chown_jo("/private/var/folders/vd/ab");

    std::vector<std::string> everything = {"/Applications/Skylark Notes.app",
                                           "/private/var/folders/vd/ab/T/com.skylarksoft.notes"};
    for (const auto& list : {user_items, instructed, root_items}) {
        everything.insert(everything.end(), list.begin(), list.end());
    }
    // Taken here because it lists the disk: the "data" files and the inside of the bundle must
    // still exist to be counted among what is expected to go.
    const std::set<std::string> expected_gone = with_contents(everything);
    const std::set<std::string> before = snapshot();

    // The dry run names what the removal then takes, and changes nothing.
    const auto dry = remove_as_jo("'/Applications/Skylark Notes.app' --dry-run --json");
    // ASSERT and not EXPECT, since everything below parses this output as a plan and would fail
    // without meaning if the command had not succeeded.
    ASSERT_EQ(dry.status, 0) << dry.out;
    EXPECT_EQ(cv::test::schema_errors("remove_dry_run", dry.out), "") << dry.out;
    const auto plan = nlohmann::json::parse(dry.out);
    // Every instruction file the analysis fetched, with what root would run, kept in memory:
    // none is written where the helper reads.
    std::set<std::string> files;
    // For each instruction file the plan must say which program root would run, and the file
    // itself must not appear in the application's Contents folder, where the helper would pick it
    // up.
    for (const auto& run : plan["run"]) {
        files.insert(run["file"].get<std::string>());
        EXPECT_FALSE(run["program"].get<std::string>().empty()) << run;
        EXPECT_FALSE(present(kContents + "/" + run["file"].get<std::string>())) << run;
    }
    EXPECT_FALSE(present(kContents + "/Delete_FoldersFiles.txt"));
    // Keeps the loop above from passing on an empty list: this one instruction file has to be
    // among those fetched.
    EXPECT_TRUE(files.count("Delete_Cml.txt")) << dry.out;
    // Only the bundle is announced as deleted. The leftovers belong in "trash", and what the
    // instructions take is described under "run".
    EXPECT_EQ(plan["delete"], nlohmann::json::array({"/Applications/Skylark Notes.app"}));
    std::set<std::string> trashed;
    for (const auto& item : plan["trash"]) {
        trashed.insert(item.get<std::string>());
    }
    // Checked in both directions. Everything the user's sweep takes has to be named, and nothing
    // may be named that is not expected to go. Root's items may appear in the plan but are not
    // demanded here.
    for (const std::string& item : user_items) {
        EXPECT_TRUE(trashed.count(item)) << item;
    }
    for (const std::string& item : trashed) {
        EXPECT_TRUE(expected_gone.count(item)) << item;
    }
    // The folders are compared after the dry run and before the real one, so a change made by the
    // dry run cannot hide among the changes of the removal.
    EXPECT_EQ(snapshot(), before);

    const auto r = remove_as_jo("'/Applications/Skylark Notes.app' --yes");
    ASSERT_EQ(r.status, 0) << r.out;
    // The whole line has to match, so a partial removal, which reports "removed-partly", does not
    // pass for this one.
    EXPECT_TRUE(has_line(r.out, "result\tremoved")) << r.out;
    EXPECT_TRUE(has_line(r.out, "Skylark Notes has been successfully removed.")) << r.out;
    EXPECT_TRUE(has_line(r.out, "helper\tMSG DeleteFoldersFiles: Success")) << r.out;
    EXPECT_TRUE(has_line(r.out, "removed\t/Applications/Skylark Notes.app")) << r.out;

    // Neither Trash folder is part of a snapshot, so an item moved to the Trash counts as gone and
    // its new entry does not count as something that appeared.
    const std::set<std::string> after = snapshot();
    // Exactly what was expected went, and nothing appeared.
    EXPECT_EQ(minus(before, after), expected_gone);
    // Compared with an empty set rather than by size, so that a failure prints the paths that
    // should not be there.
    EXPECT_EQ(minus(after, before), std::set<std::string>{});

    // Trashed items land in the Trash of the account that swept them.
    for (const char* name : {"com.skylarksoft.notes.binarycookies",
                             "com.skylarksoft.notes.savedState", "com.skylarksoft.notes.sfl2"}) {
        EXPECT_TRUE(trash_holds(kUserTrash, name)) << name;
    }
    // The job descriptions came from the system's Library and were swept as root, hence root's
    // Trash and not the user's.
    for (const char* name :
         {"com.skylarksoft.notes.daemon.plist", "com.skylarksoft.notes.agent.plist"}) {
        EXPECT_TRUE(trash_holds(kRootTrash, name)) << name;
    }
    // The bundle itself went to root's Trash, and root's Trash was emptied before the sweeps.
    EXPECT_FALSE(trash_holds(kRootTrash, "Skylark Notes.app"));
}

// In the folders other software shares, the user's and the system's, the removal takes what is
// the application's and no neighbour's, and a kit's or vendor's folder once nothing else is in
// it; the dry run names the same.
TEST_F(RemoveCli, WhatIsTheApplicationsInSharedFoldersGoesAndTheNeighboursStays) {
    ASSERT_TRUE(
        cv::test::make_app("/Applications/Wren Draw.app", "Wren Draw", "com.wrensoft.draw").ok());
    const std::string lib = kHome + "/Library";
    const std::string chrome = lib + "/Application Support/Google/Chrome/NativeMessagingHosts";
    const std::string system_chrome = "/Library/Google/Chrome/NativeMessagingHosts";
    const std::string bugsnag = lib + "/Application Support/com.bugsnag.Bugsnag";
    // The order matters, because the expected set below picks entries by index. A shared folder
    // follows the entry inside it: 1 lies in 2, 5 in 6 and 9 in 10. These three folders hold
    // nothing but the application's entry, so they are due to go with it.
    const std::vector<std::string> gone = {
        chrome + "/com.wrensoft.draw.json",
        lib + "/Caches/KSCrashReports/Wren Draw",
        lib + "/Caches/KSCrashReports",
        bugsnag + "/com.wrensoft.draw",
        lib + "/Application Support/Caches/Wren Draw-updater",
        lib + "/Logs/Wrensoft/Wren Draw",
        lib + "/Logs/Wrensoft",
        system_chrome + "/com.wrensoft.draw.json",
        "/Library/Application Support/Mozilla/NativeMessagingHosts/com.wrensoft.draw.json",
        "/Library/Wrensoft/Wren Draw",
        "/Library/Wrensoft",
    };
    // Each of these keeps a shared folder in place by being in it. A lone .DS_Store is enough to
    // keep the Bugsnag folder, and a README the Mozilla one.
    const std::vector<std::string> stay = {
        chrome + "/com.other.app.json",
        bugsnag + "/.DS_Store",
        system_chrome + "/com.other.app.json",
        "/Library/Application Support/Mozilla/NativeMessagingHosts/README",
    };
    // The bare folders "KSCrashReports" and "Wrensoft" match neither branch and get no file of
    // their own. They come into being as parents of the application's entries, which is what
    // leaves them empty once those have gone.
    for (const std::string& item : gone) {
        if (item.ends_with(".json")) {
            touch(item);
        } else if (item.find("Wren Draw") != std::string::npos ||
                   item.ends_with("com.wrensoft.draw")) {
            touch(item + "/data");
        }
    }
    for (const std::string& item : stay) {
        touch(item);
    }
    chown_jo(lib);
    // Entries 1, 5 and 9 are left out because with_contents() finds them below 2, 6 and 10.
    // "/Library/Wrensoft", for example, brings in "/Library/Wrensoft/Wren Draw" and the "data"
    // file in it.
    const std::set<std::string> expected_gone =
        with_contents({"/Applications/Wren Draw.app", gone[0], gone[2], gone[3], gone[4], gone[6],
                       gone[7], gone[8], gone[10]});
    const std::set<std::string> before = snapshot();

    const auto dry = remove_as_jo("'/Applications/Wren Draw.app' --dry-run --json");
    ASSERT_EQ(dry.status, 0) << dry.out;
    const auto plan = nlohmann::json::parse(dry.out);
    std::set<std::string> trashed;
    for (const auto& item : plan["trash"]) {
        trashed.insert(item.get<std::string>());
    }
    // An exact match this time: the plan names the system's items as well as the user's, and it
    // names an emptied folder in addition to the entry that was in it.
    EXPECT_EQ(trashed, std::set<std::string>(gone.begin(), gone.end())) << dry.out;
    EXPECT_EQ(snapshot(), before);

    const auto r = remove_as_jo("'/Applications/Wren Draw.app' --yes");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has_line(r.out, "result\tremoved")) << r.out;
    const std::set<std::string> after = snapshot();
    EXPECT_EQ(minus(before, after), expected_gone);
    EXPECT_EQ(minus(after, before), std::set<std::string>{});
    // The set comparison above already covers these paths. Asking for each one by name makes a
    // failure point straight at the neighbour that was taken.
    for (const std::string& item : stay) {
        EXPECT_TRUE(present(item)) << item;
    }
    // The emptied folders went to the Trash of the account that swept them, as all else did.
    EXPECT_TRUE(trash_holds(kUserTrash, "KSCrashReports"));
    // The vendor folder from the system's /Library, which root swept. The user's Library has a
    // folder of the same name under Logs, so it is the choice of Trash that tells which of the two
    // this is.
    EXPECT_TRUE(trash_holds(kRootTrash, "Wrensoft"));
}

// Applications named like the system's folders, or identified by its identifiers (their own or
// a bundle's inside them), go with their own leftovers and nothing of the system's, in root's
// sweeps and the user's alike.
TEST_F(RemoveCli, ApplicationsNamedLikeTheSystemsFoldersLeaveThemWhereTheyAre) {
    const std::string lib = kHome + "/Library";
    // Each folder is bait for one of the cases below: the first by application name, the two
    // "com.apple.TCC" by bundle identifier, "com.apple.iconservices" by the identifier of a
    // plug-in, and "ByHost" and "MobileSync" by application name in the user's Library.
    const std::vector<std::string> system = {
        "/Library/Preferences/SystemConfiguration",
        "/Library/Application Support/com.apple.TCC",
        "/Library/Caches/com.apple.iconservices",
        lib + "/Application Support/com.apple.TCC",
        lib + "/Preferences/ByHost",
        lib + "/Application Support/MobileSync",
    };
    for (const std::string& path : system) {
        touch(path + "/data");
    }
    // The application to install, and the leftovers that really are its own. Paths that merely
    // resemble its name or identifier are in the list above and not in "own".
    struct Case {
        cv::test::LeftoverApp app;
        std::vector<std::string> own;
    };
    // In the first case the application and one plug-in carry system identifiers, so the leftovers
    // are found through the other plug-in's identifier. The job "com.example.sysconf.plist"
    // matches none of the identifiers; its tie to the application is the program it starts, which
    // lies in the bundle.
    const std::vector<Case> cases = {
        {{"SystemConfiguration",
          "com.apple.TCC",
          "",
          "/Applications/SystemConfiguration.app",
          {{"Contents/PlugIns/Icons.appex", "com.apple.iconservices"},
           {"Contents/PlugIns/Helper.appex", "com.example.sysconf.helper"}},
          {}},
         {lib + "/Containers/com.example.sysconf.helper",
          "/Library/Caches/com.example.sysconf.helper",
          "/Library/LaunchDaemons/com.example.sysconf.plist"}},
        {{"ByHost", "com.example.byhost", "", "/Applications/ByHost.app", {}, {}},
         {lib + "/Caches/com.example.byhost", "/Library/Caches/com.example.byhost"}},
        {{"MobileSync", "com.example.mobilesync", "", "/Applications/MobileSync.app", {}, {}},
         {lib + "/Preferences/com.example.mobilesync.plist"}},
    };
    // All three applications and their leftovers are in place before the first removal, so each
    // removal is also tested for leaving the other two alone.
    for (const Case& c : cases) {
        ASSERT_TRUE(cv::test::make_leftover_app_bundle(c.app).ok()) << c.app.path;
        for (const std::string& own : c.own) {
            // The job has to name a program inside this case's bundle; a touched file would give
            // the sweep nothing to connect it with the application.
            if (own.find("/LaunchDaemons/") != std::string::npos) {
                cv::test::write_job(own,
                                    {c.app.path + "/Contents/MacOS/daemon", std::nullopt, false});
            } else {
                touch(own.ends_with(".plist") ? own : own + "/data");
            }
        }
    }
    chown_jo(lib);
    // The expected set and the snapshot are taken anew in each round, because the round before has
    // already changed the folders.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.app.name);
        std::vector<std::string> items = c.own;
        items.push_back(c.app.path);
        const std::set<std::string> gone = with_contents(items);
        const std::set<std::string> before = snapshot();
        const auto r = remove_as_jo("'" + c.app.path + "' --yes");
        // EXPECT lets the remaining applications be tried after a failure; the trace names the one
        // it belongs to.
        EXPECT_EQ(r.status, 0) << r.out;
        const std::set<std::string> after = snapshot();
        EXPECT_EQ(minus(before, after), gone);
        EXPECT_EQ(minus(after, before), std::set<std::string>{});
    }
    // Checks the files inside the system's folders, so a folder that was taken and made again
    // empty would be noticed too.
    for (const std::string& path : system) {
        EXPECT_TRUE(present(path + "/data")) << path;
    }
}

// Without an administrator's yes the helper runs none of what it asked for and says so; the
// removal itself goes on. What did not run is named, in the helper's words, in the text and in
// the JSON, and the status says "removed, but not all of it": never 0, which means all of it.
TEST_F(RemoveCli, WorkAnAdministratorDidNotAllowIsNamedAndTheStatusSaysNotAllOfIt) {
    // The user's own Applications folder. A bundle here needs an administrator's consent for the
    // system sweeps, which a bundle in /Applications does not ask for in these cases.
    const std::string home_apps = kHome + "/Applications";
    struct Case {
        const char* name;
        const char* answer;
        std::string bundle;
        const char* app_name;
        const char* id;
        std::vector<std::string> not_run; // the notes, in order
    };
    // Builds the two notes expected when the database's instructions are not run, one for each
    // instruction file, with the shell file first. The reason is the only part that differs
    // between a refused and a cancelled prompt.
    const auto instructions = [](const char* why) {
        return std::vector<std::string>{
            std::string("Not run as administrator: the removal instructions of "
                        "Delete_Cml_Shell.txt, because ") +
                why + ".",
            std::string("Not run as administrator: the removal instructions of Delete_Cml.txt, "
                        "because ") +
                why + "."};
    };
    const Case cases[] = {
        {"instructions refused", "refuse", "/Applications/Skylark Notes.app", "Skylark Notes",
         "com.skylarksoft.notes", instructions("an administrator did not allow them")},
        {"instructions cancelled", "cancel", "/Applications/Skylark Notes.app", "Skylark Notes",
         "com.skylarksoft.notes", instructions("the administrator prompt was cancelled")},
        // Made in the user's own folder, so root's sweeps of the system folders need the yes.
        {"system sweeps of a home-made bundle refused",
         "refuse",
         home_apps + "/Homemade.app",
         "Homemade",
         "com.example.homemade",
         {"Not run as administrator: the sweeps of the system folders for " + home_apps +
          "/Homemade.app, which lies in your home folder, because an administrator did not allow "
          "them."}},
    };
    // Named only by the removal database's instructions, never by a sweep.
    const std::string instructed = kHome + "/Library/LaunchAgents/com.skylarksoft.notes.sync.plist";
    // The answer is set once per case and holds for both output forms, so the text and the JSON
    // describe the same decision.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cv::test::agent::set_answer(c.answer);
        // Bundle and leftover are made again for each form, since the text run has already removed
        // the bundle by the time the JSON run starts.
        for (const char* form : {"", " --json"}) {
            SCOPED_TRACE(form);
            ASSERT_TRUE(cv::test::make_app(c.bundle, c.app_name, c.id).ok());
            touch(instructed);
            chown_jo(kHome + "/Library");
            // Gives the whole folder to jo, so that the bundle is the user's own work and the
            // consent for the system folders is really needed.
            if (c.bundle.starts_with(home_apps)) {
                chown_jo(home_apps);
            }
            const auto r = remove_as_jo("'" + c.bundle + "' --yes" + form);
            // Status 15 stands for a removal that went through without all of its work. The bundle
            // is gone, yet the launch agent that only the instructions name is still there, which
            // shows that they did not run.
            EXPECT_EQ(r.status, 15) << r.out;
            EXPECT_FALSE(present(c.bundle));
            EXPECT_TRUE(present(instructed));
            const std::string title = std::string(c.app_name) + " was removed, but not all of it.";
            // The empty form is the text output, checked line by line. The continue at its end
            // keeps that output away from the JSON parser below.
            if (*form == '\0') {
                EXPECT_TRUE(has_line(r.out, "helper\tMSG DeleteFoldersFiles: Success")) << r.out;
                EXPECT_TRUE(has_line(r.out, "removed\t" + c.bundle)) << r.out;
                EXPECT_TRUE(has_line(r.out, "result\tremoved-partly")) << r.out;
                EXPECT_TRUE(has_line(r.out, title)) << r.out;
                // Each note is expected twice: once as the helper reported it, and once in the
                // closing list of what did not run.
                for (const std::string& note : c.not_run) {
                    EXPECT_TRUE(has_line(r.out, "helper\t" + note)) << r.out;
                    EXPECT_TRUE(has_line(r.out, "not-run\t" + note)) << r.out;
                }
                EXPECT_EQ(r.out.find("successfully removed"), std::string::npos) << r.out;
                continue;
            }
            EXPECT_EQ(cv::test::schema_errors("remove", r.out), "") << r.out;
            const auto j = nlohmann::json::parse(r.out);
            EXPECT_EQ(j["result"], "removed-partly");
            EXPECT_EQ(j["title"], title);
            EXPECT_EQ(j["bundle_gone"], true);
            // "remaining" stays empty although the result is partial: it is the unexecuted work,
            // listed in "not_run", that makes it so, and no known leftover is left over.
            EXPECT_EQ(j["remaining"], nlohmann::json::array());
            // Arrays compare element by element, so the notes have to come in the order of the
            // case, the shell file before the other.
            EXPECT_EQ(j["not_run"], nlohmann::json(c.not_run));
            EXPECT_EQ(j["helper_notes"], nlohmann::json(c.not_run));
        }
    }
    // With the yes, the same removal is all of it: status 0, nothing named as not run.
    cv::test::agent::set_answer("grant");
    // The same home-made bundle as in the refused case, so the administrator's answer is the one
    // thing that changes the outcome from 15 to 0.
    ASSERT_TRUE(
        cv::test::make_app(home_apps + "/Homemade.app", "Homemade", "com.example.homemade").ok());
    chown_jo(home_apps);
    const auto r = remove_as_jo("'" + home_apps + "/Homemade.app' --yes --json");
    EXPECT_EQ(r.status, 0) << r.out;
    const auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["result"], "removed");
    EXPECT_EQ(j["not_run"], nlohmann::json::array());
}

// Where each item went comes from the disk: the user's Trash where the removal put it there (under
// whatever name the Trash gave it), root's where the helper found it there, deleted where it is in
// neither. Each item carries a mark of its own, looked for in both Trash folders afterwards.
TEST_F(RemoveCli, EachItemSaysWhereItWentAsTheDiskShows) {
    ASSERT_TRUE(cv::test::make_app("/Applications/Skylark Notes.app", "Skylark Notes",
                                   "com.skylarksoft.notes")
                    .ok());
    // The two caches share a folder name and differ in who owns the place they lie in, so the name
    // alone cannot tell which Trash entry came from which.
    const std::string user_cache = kHome + "/Library/Caches/com.skylarksoft.notes";
    const std::string root_cache = "/Library/Caches/com.skylarksoft.notes";
    // Removed by the removal database's instructions (rm -rf as root).
    const std::string instructed = kHome + "/Library/Application Support/Skylark Notes";
    // The text in the file holds the item's original path. It travels with the folder, so the
    // origin of a Trash entry can be read from it even when the Trash has given the folder another
    // name.
    const auto mark = [](const std::string& item) {
        ASSERT_TRUE(cv::test::write_file(item + "/mark", "mark of " + item).ok());
    };
    for (const std::string& item : {user_cache, root_cache, instructed}) {
        mark(item);
    }
    // Both Trash folders already hold something of the same name: the new entries are named
    // otherwise, and only the disk can say how.
    touch(kUserTrash + "/com.skylarksoft.notes/older");
    // Root's Trash gets the same obstacle as the user's but is not handed to jo: the chown below
    // covers the user's Trash only.
    touch(kRootTrash + "/com.skylarksoft.notes/older");
    chown_jo(kHome + "/Library");
    chown_jo(kUserTrash);

    const auto r = remove_as_jo("'/Applications/Skylark Notes.app' --yes --json");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(cv::test::schema_errors("remove", r.out), "") << r.out;
    const auto j = nlohmann::json::parse(r.out);

    // Every file in either Trash that holds a mark, by the mark's text.
    std::map<std::string, std::string> marks;
    // Maps each mark to the folder that holds it, which is the Trash entry itself because marks
    // lie directly in the item. The "older" files are passed over by their name.
    for (const std::string& trash : {kUserTrash, kRootTrash}) {
        for (const auto& e : fs::recursive_directory_iterator(trash)) {
            if (e.path().filename() == "mark") {
                std::ifstream in(e.path());
                std::string text;
                std::getline(in, text);
                marks[text] = e.path().parent_path().string();
            }
        }
    }
    // Keyed by original path, so a path reported twice would collapse into one entry. The
    // comparison of sizes further down is what brings such a duplicate to light.
    std::map<std::string, nlohmann::json> went;
    for (const auto& w : j["went"]) {
        went[w["path"].get<std::string>()] = w;
    }
    // The bundle and every leftover that went, once each.
    std::set<std::string> expected = {"/Applications/Skylark Notes.app"};
    // The expected paths come from the report's own "removed" list, plus the bundle. The set makes
    // no difference between a bundle that is named there too and one that is not.
    for (const auto& item : j["removed"]) {
        expected.insert(item.get<std::string>());
    }
    EXPECT_EQ(went.size(), j["went"].size());
    std::set<std::string> listed;
    // A place in "went" is a claim that the item has left its old path, so each path is also
    // checked on the disk.
    for (const auto& [path, w] : went) {
        listed.insert(path);
        EXPECT_FALSE(present(path)) << path;
    }
    EXPECT_EQ(listed, expected);

    // Compares one entry of the report with what the marks show. An empty trash argument means the
    // item was deleted: no entry may be reported, and its mark may be in neither Trash.
    const auto expect_went = [&](const std::string& item, const std::string& to,
                                 const std::string& trash) {
        SCOPED_TRACE(item);
        // Has to stop here when the item is not listed, because the lookup on the next line would
        // add an empty entry to the map.
        ASSERT_TRUE(went.count(item)) << r.out;
        const nlohmann::json& w = went[item];
        EXPECT_EQ(w["to"], to);
        const auto found = marks.find("mark of " + item);
        if (trash.empty()) {
            EXPECT_TRUE(w["entry"].is_null());
            // The text after << is evaluated only when the comparison fails, and then the iterator
            // points at a real mark, so the end iterator is not read through.
            EXPECT_EQ(found, marks.end()) << found->second;
            return;
        }
        ASSERT_NE(found, marks.end());
        EXPECT_EQ(w["entry"], found->second);
        EXPECT_TRUE(found->second.starts_with(trash + "/")) << found->second;
        // The plain name belongs to the older entry, so the new one must lie in the same Trash
        // under a different name.
        EXPECT_NE(found->second, trash + "/com.skylarksoft.notes");
    };
    expect_went(user_cache, "user-trash", kUserTrash);
    expect_went(root_cache, "root-trash", kRootTrash);
    expect_went(instructed, "deleted", "");
    // Into root's Trash first, then deleted from it.
    EXPECT_EQ(went["/Applications/Skylark Notes.app"]["to"], "deleted");
    // The entries that were there before have been neither overwritten nor emptied out along with
    // the bundle.
    EXPECT_TRUE(present(kUserTrash + "/com.skylarksoft.notes/older"));
    EXPECT_TRUE(present(kRootTrash + "/com.skylarksoft.notes/older"));

    // The text form says the same, a line an item.
    ASSERT_TRUE(cv::test::make_app("/Applications/Skylark Notes.app", "Skylark Notes",
                                   "com.skylarksoft.notes")
                    .ok());
    // Only the user's cache is made again, since the text form needs just one trashed item and one
    // deleted one to show both kinds of line.
    mark(user_cache);
    chown_jo(kHome + "/Library");
    const auto text = remove_as_jo("'/Applications/Skylark Notes.app' --yes");
    ASSERT_EQ(text.status, 0) << text.out;
    EXPECT_TRUE(has_line(text.out, "went\tdeleted\t/Applications/Skylark Notes.app")) << text.out;
    // Stops after the Trash folder's slash because the entry's name is the Trash's choice. That is
    // also why the search looks for the start of a line and does not use has_line(), which needs
    // the whole of it.
    const std::string line = "went\tuser-trash\t" + user_cache + "\t" + kUserTrash + "/";
    EXPECT_NE(text.out.find("\n" + line), std::string::npos) << text.out;
}

// Photoshop is the one Adobe application here, so its removal brings in the family's shared
// instructions. The question on the terminal, the dry run, the administrator's prompt and the disk
// must all agree on that. The refused and dry runs come first, as they leave the bundle in place
// for the real one.
TEST_F(RemoveCli, LastAdobeApplicationRunsTheFamilyInstructions) {
    ASSERT_TRUE(cv::test::make_app("/Applications/Adobe Photoshop 2024.app", "Adobe Photoshop 2024",
                                   "com.adobe.Photoshop")
                    .ok());
    // One file in Photoshop's own plug-in folder and one that belongs to the family as a whole.
    // "common" is what tells the family's instructions from the application's: it stays in the
    // test with a second Adobe application.
    touch("/Library/Application Support/Adobe/Plug-Ins/CC/Photoshop/p");
    touch("/Library/Application Support/Adobe/common");

    // Asked on a terminal, and in the dry run: the last of its family, so the family's shared
    // instructions go along.
    const auto asked =
        cv::test::run_command("printf 'no\\n' | " + kAsJo + "/usr/bin/script -qec \"" + kCli +
                              " remove '/Applications/Adobe Photoshop 2024.app'\" /dev/null");
    // The script program gives the command a pseudo-terminal and, through its -e option, passes on
    // the command's exit status. So 4 is the status of clearvane-cli after the answer "no".
    EXPECT_EQ(asked.status, 4) << asked.out;
    EXPECT_NE(asked.out.find("Adobe Photoshop 2024 is the last Adobe application installed: if "
                             "the removal database has shared removal instructions for the Adobe "
                             "family, they run as well, as root"),
              std::string::npos)
        << asked.out;
    const auto dry = remove_as_jo("'/Applications/Adobe Photoshop 2024.app' --dry-run --json");
    ASSERT_EQ(dry.status, 0) << dry.out;
    EXPECT_EQ(cv::test::schema_errors("remove_dry_run", dry.out), "") << dry.out;
    const auto plan = nlohmann::json::parse(dry.out);
    EXPECT_EQ(plan["family"], "Adobe");
    EXPECT_EQ(plan["family_last"], true);
    // The position in the list is not fixed by this test; the shared file merely has to be among
    // those to be run.
    EXPECT_NE(std::find_if(plan["run"].begin(), plan["run"].end(),
                           [](const auto& run) { return run["file"] == "Delete_Cml_All.txt"; }),
              plan["run"].end())
        << dry.out;

    const auto r = remove_as_jo("'/Applications/Adobe Photoshop 2024.app' --yes");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has_line(
        r.out, "family\tlast Adobe application: the family's removal instructions run too"))
        << r.out;
    // The administrator was told why the family's files are asked for.
    const auto prompts = cv::test::agent::prompts();
    // The last prompt is read next, which needs at least one to exist.
    ASSERT_FALSE(prompts.empty());
    const std::string message = nlohmann::json::parse(prompts.back())["message"];
    // The message is compared with its line breaks, down to the command itself, because the
    // administrator's consent covers exactly the text that is shown.
    EXPECT_NE(message.find("\nDelete_Cml_AllYes.txt, run by /bin/bash -c as root: the shared\n"
                           "removal instructions of the application's family, sent because it is "
                           "the last application of\nits family installed; they remove what they "
                           "name, every byte as it will run:\n  | rm -rf ~/Library/Application\\ "
                           "Support/Adobe;rm -rf ~/Library/Caches/Adobe;"),
              std::string::npos)
        << message;
    EXPECT_FALSE(present("/Applications/Adobe Photoshop 2024.app"));
    // The family's instructions removed the family's shared folder; the helper consumed them.
    EXPECT_FALSE(present("/Library/Application Support/Adobe"));
    // Both the file as fetched and the one marked for running have to be gone, so that a later
    // removal does not find the family's instructions waiting.
    EXPECT_FALSE(present(kContents + "/Delete_Cml_All.txt"));
    EXPECT_FALSE(present(kContents + "/Delete_Cml_AllYes.txt"));
    EXPECT_TRUE(cv::test::log_has(" All Yes"));
}

// The counterpart of the test above: with Illustrator installed the same removal must hold the
// family's instructions back. Photoshop's own leftovers still go, while the shared folder and the
// fetched family file stay.
TEST_F(RemoveCli, AdobeApplicationThatIsNotTheLastKeepsTheFamilyInstructions) {
    ASSERT_TRUE(cv::test::make_app("/Applications/Adobe Photoshop 2024.app", "Adobe Photoshop 2024",
                                   "com.adobe.Photoshop")
                    .ok());
    // This second bundle is the whole difference in the setup. Its presence turns "family_last" to
    // false, and it makes the count in the report 1.
    ASSERT_TRUE(cv::test::make_app("/Applications/Adobe Illustrator 2024.app",
                                   "Adobe Illustrator 2024", "com.adobe.illustrator")
                    .ok());
    touch("/Library/Application Support/Adobe/Plug-Ins/CC/Photoshop/p");
    touch("/Library/Application Support/Adobe/common");

    const auto dry = remove_as_jo("'/Applications/Adobe Photoshop 2024.app' --dry-run --json");
    ASSERT_EQ(dry.status, 0) << dry.out;
    const auto plan = nlohmann::json::parse(dry.out);
    EXPECT_EQ(plan["family"], "Adobe");
    EXPECT_EQ(plan["family_last"], false);
    for (const auto& run : plan["run"]) {
        EXPECT_NE(run["file"], "Delete_Cml_All.txt") << dry.out;
    }
    const auto asked =
        cv::test::run_command("printf 'no\\n' | " + kAsJo + "/usr/bin/script -qec \"" + kCli +
                              " remove '/Applications/Adobe Photoshop 2024.app'\" /dev/null");
    EXPECT_EQ(asked.status, 4) << asked.out;
    // The warning about the family must not be shown when nothing of the family is going to be
    // removed; the question itself is still asked and answered with no.
    EXPECT_EQ(asked.out.find("is the last"), std::string::npos) << asked.out;

    const auto r = remove_as_jo("'/Applications/Adobe Photoshop 2024.app' --yes");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has_line(r.out, "family\t1 other Adobe application(s) stay: the family's "
                                "instructions are kept"))
        << r.out;
    EXPECT_FALSE(present("/Applications/Adobe Photoshop 2024.app"));
    // Photoshop's own instructions ran; the family's did not.
    EXPECT_FALSE(present("/Library/Application Support/Adobe/Plug-Ins/CC/Photoshop"));
    // Shows on the disk that the shared instructions did not run, since these would have removed
    // the whole Adobe folder along with this file.
    EXPECT_TRUE(present("/Library/Application Support/Adobe/common"));
    EXPECT_TRUE(present("/Applications/Adobe Illustrator 2024.app"));
    // The family file was fetched and is still where the helper reads, but it was not turned into
    // the "Yes" file that goes with a run of the shared instructions.
    EXPECT_TRUE(present(kContents + "/Delete_Cml_All.txt"));
    EXPECT_FALSE(present(kContents + "/Delete_Cml_AllYes.txt"));
    EXPECT_FALSE(cv::test::log_has(" All Yes"));
}

// Uses a bundle whose program is really running. The process has to survive the dry runs and be
// killed by the real removal, which also has to name it with its path and process number.
TEST_F(RemoveCli, RunningApplicationIsStoppedFirst) {
    cv::test::BundleSpec bundle;
    bundle.strings = {{"CFBundleName", "Runner"}, {"CFBundleIdentifier", "com.example.runner"}};
    // The program is made from /bin/sleep, so started with "60" it stays alive long enough for the
    // test and runs from a path inside the bundle.
    bundle.executable = cv::test::ExecutableSpec{"runner", "/bin/sleep", ""};
    ASSERT_TRUE(cv::test::make_bundle("/Applications/Runner.app", bundle).ok());
    // The user's own copy, as the user started it.
    const std::string program = "/Applications/Runner.app/Contents/MacOS/runner";
    const pid_t pid = cv::test::spawn_as_user(cv::test::AsUser(), {program, "60"});
    // Makes sure the process has become the bundle's program before anything is asked; a dry run
    // that came too early could miss it.
    ASSERT_TRUE(cv::test::runs(pid, program));
    const std::string cache = kHome + "/Library/Caches/com.example.runner";
    touch(cache + "/c");
    chown_jo(kHome + "/Library");

    // A dry run names what would be stopped, deleted and trashed, and changes nothing.
    const std::set<std::string> before = snapshot();
    // The form in which both the dry run and the removal name a process: the program's full path
    // followed by its number.
    const std::string stopped = program + " (pid " + std::to_string(pid) + ")";
    const auto text = remove_as_jo("/Applications/Runner.app --dry-run");
    EXPECT_EQ(text.status, 0) << text.out;
    EXPECT_TRUE(has_line(text.out, "stop\t" + stopped)) << text.out;
    EXPECT_TRUE(has_line(text.out, "delete\t/Applications/Runner.app")) << text.out;
    EXPECT_TRUE(has_line(text.out, "trash\t" + cache)) << text.out;
    const auto json = remove_as_jo("/Applications/Runner.app --dry-run --json");
    EXPECT_EQ(json.status, 0) << json.out;
    EXPECT_EQ(cv::test::schema_errors("remove_dry_run", json.out), "") << json.out;
    const auto plan = nlohmann::json::parse(json.out);
    // A dry run has no outcome, so the result is null and not a word such as "removed".
    EXPECT_TRUE(plan["result"].is_null());
    EXPECT_EQ(plan["stop"], nlohmann::json::array({stopped}));
    EXPECT_EQ(plan["delete"], nlohmann::json::array({"/Applications/Runner.app"}));
    EXPECT_EQ(plan["trash"], nlohmann::json::array({cache}));
    EXPECT_EQ(snapshot(), before);
    // The snapshot does not cover processes, so that the program was left running is checked
    // separately.
    EXPECT_TRUE(cv::test::runs(pid, program));

    const auto r = remove_as_jo("/Applications/Runner.app --yes");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has_line(r.out, "stopped\t" + program + " (pid " + std::to_string(pid) + ")"))
        << r.out;
    // The signal that ended the process is read from its exit. It shows that the program was
    // killed, and did not merely come to the end of its sleep.
    EXPECT_EQ(cv::test::end_signal(pid), SIGKILL);
    EXPECT_FALSE(present("/Applications/Runner.app"));
}

// A bundle whose program runs as the given user, and that program's process once it runs.
struct Running {
    // The path is set before the process is started, and the pid stays at -1 until then.
    std::string program;
    pid_t pid = -1;
};

// Starts the bundle's program under the given user and group, and builds the bundle first if its
// program is not there yet. A second call for the same bundle therefore runs the same file under
// another user, which is how the foreign copy of Foo is made.
Running run_bundle_as(const std::string& bundle, const std::string& name, const std::string& id,
                      const std::string& exe, uid_t uid, gid_t gid) {
    Running r{bundle + "/Contents/MacOS/" + exe};
    if (!present(r.program)) {
        cv::test::BundleSpec bundle_spec;
        bundle_spec.strings = {{"CFBundleName", name}, {"CFBundleIdentifier", id}};
        bundle_spec.executable = cv::test::ExecutableSpec{exe, "/bin/sleep", ""};
        // EXPECT is used because the function returns a value, and ASSERT works only in functions
        // that return nothing.
        EXPECT_TRUE(cv::test::make_bundle(bundle, bundle_spec).ok()) << bundle;
    }
    r.pid = cv::test::spawn_as_user(cv::test::AsUser(uid, gid).without_groups(), {r.program, "60"});
    return r;
}

// Only what runs from inside the bundle being removed is stopped, and only the user's own: the
// copy of the same name the user keeps in ~/Applications, a bundle whose path merely begins with
// the removed one's, and another user's copy run on. The confirmation says what will be stopped.
TEST_F(RemoveCli, StopsOnlyTheUsersProcessesInsideTheRemovedBundle) {
    // Started first, so that it is the first application named Foo.
    const Running kept =
        run_bundle_as(kHome + "/Applications/Foo.app", "Foo", "com.example.foo", "foo", 501, 20);
    chown_jo(kHome + "/Applications");
    const Running removed =
        run_bundle_as("/Applications/Foo.app", "Foo", "com.example.foo", "foo", 501, 20);
    // A separate application with its own identifier, but its program lies below
    // "/Applications/Foo.app/", so it counts as part of the removed bundle and is stopped too.
    const Running agent = run_bundle_as("/Applications/Foo.app/Contents/Library/LoginItems/Foo "
                                        "Agent.app",
                                        "Foo Agent", "com.example.foo.agent", "agent", 501, 20);
    // The path begins with "/Applications/Foo.app" but goes on with a space and not a slash. A
    // plain prefix comparison would wrongly take this process for one inside the bundle.
    const Running beside = run_bundle_as("/Applications/Foo.app Helper.app", "Foo Helper",
                                         "com.example.foohelper", "helper", 501, 20);
    // The very program that is to be stopped, started by a user other than 501. Path alone would
    // select it, so this case rests on the owner of the process.
    const Running others =
        run_bundle_as("/Applications/Foo.app", "Foo", "com.example.foo", "foo", 65534, 65534);
    const auto line = [](const Running& r) {
        return r.program + " (pid " + std::to_string(r.pid) + ")";
    };

    const auto dry = remove_as_jo("/Applications/Foo.app --dry-run --json");
    ASSERT_EQ(dry.status, 0) << dry.out;
    // Two of the five running processes are named, and in this order, since the arrays are
    // compared element by element.
    EXPECT_EQ(nlohmann::json::parse(dry.out)["stop"],
              nlohmann::json::array({line(removed), line(agent)}));

    // On the terminal the question comes after the warning, and NO stops nothing.
    const auto asked =
        cv::test::run_command("printf 'no\\n' | " + kAsJo + "/usr/bin/script -qec \"" + kCli +
                              " remove /Applications/Foo.app\" /dev/null");
    EXPECT_EQ(asked.status, 4) << asked.out;
    const std::size_t warning = asked.out.find(
        "Foo is running. Clearvane will force it to quit before removing it, and any unsaved work "
        "in it will be lost.");
    EXPECT_NE(warning, std::string::npos) << asked.out;
    EXPECT_LT(warning, asked.out.find("Are you sure you want to remove Foo?")) << asked.out;
    // Answering no has to leave the program alive, which also keeps it available for the real
    // removal that follows.
    EXPECT_TRUE(cv::test::runs(removed.pid, removed.program));

    const auto r = remove_as_jo("/Applications/Foo.app --yes --json");
    EXPECT_EQ(r.status, 0) << r.out;
    // The removal must report the same two processes that the dry run announced, in the same form.
    EXPECT_EQ(nlohmann::json::parse(r.out)["stopped"],
              nlohmann::json::array({line(removed), line(agent)}));
    EXPECT_EQ(cv::test::end_signal(removed.pid), SIGKILL);
    EXPECT_EQ(cv::test::end_signal(agent.pid), SIGKILL);
    // -1: each still ran (end_signal stops it then).
    for (const Running* stays : {&kept, &beside, &others}) {
        EXPECT_EQ(cv::test::end_signal(stays->pid), -1) << stays->program;
    }
    EXPECT_FALSE(present("/Applications/Foo.app"));
    EXPECT_TRUE(present(kHome + "/Applications/Foo.app"));
    EXPECT_TRUE(present("/Applications/Foo.app Helper.app"));
}

// A bundle named Clearvane.app anywhere but /Applications is an application like any other: it
// goes, and the installed Clearvane, the command line that asked and the helper stay.
TEST_F(RemoveCli, ABundleNamedClearvaneElsewhereIsRemovedLikeAnyApplication) {
    const std::string copy = kHome + "/Applications/Clearvane.app";
    ASSERT_TRUE(cv::test::make_app(copy, "Clearvane Legacy", "com.example.legacy").ok());
    chown_jo(kHome + "/Applications");
    // The installed helper program, named after the same label as its job. Both have to outlive
    // the removal of a bundle that merely shares Clearvane's file name.
    const std::string tool = std::string("/Library/PrivilegedHelperTools/") + HELPER_LABEL;
    const auto r = remove_as_jo("'" + copy + "' --yes");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has_line(r.out, "result\tremoved")) << r.out;
    EXPECT_FALSE(present(copy));
    EXPECT_TRUE(present(kContents + "/Info.plist"));
    EXPECT_TRUE(present(tool));
    EXPECT_TRUE(present(kJob));
    // The removal must not have led to a KillSelf message in the log, which would mean that the
    // helper had been told to go as well.
    EXPECT_FALSE(cv::test::log_has("MSG KillSelf"));
    // The helper serves the next removal as before.
    ASSERT_TRUE(cv::test::make_app("/Applications/Foo.app", "Foo", "com.example.foo").ok());
    // That the files still exist does not prove that the helper works, so a second removal is
    // carried through with it.
    EXPECT_EQ(remove_as_jo("/Applications/Foo.app --yes").status, 0);
    EXPECT_FALSE(present("/Applications/Foo.app"));
}

// A bundle in Downloads is refused with status 3 in all three forms: removal, dry run and JSON.
// The snapshot is compared once at the end and so covers the three runs together.
TEST_F(RemoveCli, BundleInARefusedFolderIsLeftAloneWithTheReason) {
    ASSERT_TRUE(cv::test::make_app(kHome + "/Downloads/Foo.app", "Foo", "com.example.foo").ok());
    chown_jo(kHome + "/Downloads");
    const std::set<std::string> before = snapshot();
    const auto r = remove_as_jo(kHome + "/Downloads/Foo.app --yes");
    EXPECT_EQ(r.status, 3) << r.out;
    EXPECT_TRUE(has_line(r.out, "result\trefused")) << r.out;
    const auto dry = remove_as_jo(kHome + "/Downloads/Foo.app --dry-run");
    EXPECT_EQ(dry.status, 3) << dry.out;
    const auto json = remove_as_jo(kHome + "/Downloads/Foo.app --yes --json");
    EXPECT_EQ(json.status, 3);
    EXPECT_EQ(cv::test::schema_errors("remove", json.out), "") << json.out;
    EXPECT_EQ(nlohmann::json::parse(json.out)["result"], "refused");
    // The folder's name is quoted with curly quotation marks in the message, written here as
    // escapes.
    EXPECT_NE(r.out.find("is in \u201cDownloads\u201d"), std::string::npos) << r.out;
    EXPECT_EQ(snapshot(), before);
}

// A name that is not UTF-8 text cannot travel in the removal plan: the removal is refused before
// anything starts and says why, where it said the plan was missing after its analysis.
TEST_F(RemoveCli, BundleNamedWithBytesThatAreNotTextIsRefusedWithItsReason) {
    // The single byte e9 is a letter in Latin-1 but no complete character in UTF-8. The hex escape
    // ends at the dot, which is not a hex digit, so the name is "Caf", that byte and ".app".
    const std::string latin = "/Applications/Caf\xe9.app";
    ASSERT_TRUE(cv::test::make_app(latin, "Cafe", "com.example.cafe").ok());
    chown_jo(latin);
    // A leftover the removal would sweep if it got that far; the snapshot at the end shows that it
    // did not.
    touch(kHome + "/Library/Caches/com.example.cafe/data");
    chown_jo(kHome + "/Library");
    const std::set<std::string> before = snapshot();
    const auto r = remove_as_jo("'" + latin + "' --yes");
    EXPECT_EQ(r.status, 3) << r.out;
    EXPECT_TRUE(has_line(r.out, "result\trefused")) << r.out;
    // The backslash is doubled, so the output is expected to hold the four characters \xe9. The
    // message spells the byte out and does not pass it on raw.
    EXPECT_NE(r.out.find("/Applications/Caf\\xe9.app\u201d is named with bytes that are not "
                         "UTF-8 text"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("is missing"), std::string::npos) << r.out;
    EXPECT_EQ(snapshot(), before);
}

// Apple's own applications in /System pass the folder rules by their names; they are refused
// before anything starts, in every form, and the running copy is left running.
TEST_F(RemoveCli, ApplesOwnApplicationIsRefusedBeforeAnythingStarts) {
    cv::test::BundleSpec bundle;
    bundle.strings = {{"CFBundleName", "Chess"}, {"CFBundleIdentifier", "com.apple.Chess"}};
    bundle.executable = cv::test::ExecutableSpec{"chess", "/bin/sleep", ""};
    ASSERT_TRUE(cv::test::make_bundle("/System/Applications/Chess.app", bundle).ok());
    ASSERT_TRUE(cv::test::make_app("/System/Applications/Utilities/Terminal.app", "Terminal",
                                   "com.apple.Terminal")
                    .ok());
    const std::string program = "/System/Applications/Chess.app/Contents/MacOS/chess";
    // A running copy is needed to see that the refusal comes before the step that stops processes.
    const pid_t pid = cv::test::spawn_as_user(cv::test::AsUser(), {program, "60"});
    ASSERT_TRUE(cv::test::runs(pid, program));
    const std::string plan = kContents + "/Delete_FoldersFiles.txt";
    // The file may already be there before this test does anything, so its state is remembered and
    // compared at the end; demanding its absence would be wrong.
    const bool had_plan = present(plan);

    const std::set<std::string> before = snapshot();
    // snapshot() does not walk /System, so the contents of the two places are recorded on their
    // own and compared again at the end.
    const std::set<std::string> bundles =
        with_contents({"/System/Applications/Chess.app", "/System/Applications/Utilities"});
    for (const std::string path :
         {"/System/Applications/Chess.app", "/System/Applications/Utilities/Terminal.app"}) {
        SCOPED_TRACE(path);
        // The refusal must be the same with consent given, in a dry run and in JSON, for an
        // application directly in the folder and for one in Utilities.
        for (const char* options : {"--yes", "--dry-run", "--yes --json"}) {
            SCOPED_TRACE(options);
            const auto r = remove_as_jo(path + " " + options);
            EXPECT_EQ(r.status, 3) << r.out;
            EXPECT_NE(r.out.find("is part of macOS: it lies in \u201c/System\u201d"),
                      std::string::npos)
                << r.out;
            // Nothing started: no analysis, no step, no stop.
            if (std::string(options).find("--json") != std::string::npos) {
                EXPECT_EQ(cv::test::schema_errors("remove", r.out), "") << r.out;
                const auto out = nlohmann::json::parse(r.out);
                EXPECT_EQ(out["result"], "refused");
                EXPECT_EQ(out["events"], nlohmann::json::array());
                EXPECT_EQ(out["stopped"], nlohmann::json::array());
            } else {
                // The result has to be the very first line. Any step reported before it would mean
                // that work had begun.
                EXPECT_TRUE(r.out.starts_with("result\trefused\n")) << r.out;
            }
        }
    }
    EXPECT_TRUE(cv::test::runs(pid, program));
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(with_contents({"/System/Applications/Chess.app", "/System/Applications/Utilities"}),
              bundles);
    EXPECT_EQ(present(plan), had_plan);
    // The program is still running by design, so the test ends it and collects its exit status, to
    // leave neither a sleeper nor a zombie behind.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// Both cases must leave the application and its cache untouched, each with its own status: 7 for
// an outdated helper, 6 for a missing one. The message has to point to the command that installs
// the helper.
TEST_F(RemoveCli, HelperMissingOrOutdatedChangesNothingAndSaysWhichWithItsStatus) {
    ASSERT_TRUE(cv::test::make_app("/Applications/Foo.app", "Foo", "com.example.foo").ok());
    touch(kHome + "/Library/Caches/com.example.foo/c");
    chown_jo(kHome + "/Library");
    const std::string job = cv::test::read_file(kJob);
    // The replacement below looks for this text, so the test stops here if the installed job does
    // not carry the expected version.
    ASSERT_NE(job.find("<string>1.199</string>"), std::string::npos);

    struct Case {
        const char* name;
        std::string job; // the installed job description; empty: none
        int status;
        const char* result;
        const char* words;
    };
    std::string older = job;
    // 22 is the length of the text replaced: 8 for the opening tag, 5 for "1.199" and 9 for the
    // closing tag.
    older.replace(older.find("<string>1.199</string>"), 22, "<string>1.198</string>");
    // Outdated comes first because it needs the job file in place, and the missing case then
    // removes it.
    for (const Case& c : {Case{"outdated", older, 7, "helper-outdated", "(version 1.198)"},
                          Case{"missing", "", 6, "helper-missing", "is not installed"}}) {
        SCOPED_TRACE(c.name);
        if (c.job.empty()) {
            ASSERT_EQ(::unlink(kJob.c_str()), 0);
        } else {
            ASSERT_TRUE(cv::test::write_file(kJob, c.job).ok());
        }
        // Taken after the job file has been changed. That file lies in /Library, so an earlier
        // snapshot would report the test's own unlink as a change.
        const std::set<std::string> before = snapshot();
        const auto r = remove_as_jo("/Applications/Foo.app --yes");
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_TRUE(has_line(r.out, std::string("result\t") + c.result)) << r.out;
        EXPECT_NE(r.out.find(c.words), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\"clearvane-cli helper install\""), std::string::npos) << r.out;
        // A hint at a button would be of no use on the command line, and nothing may claim
        // success.
        EXPECT_EQ(r.out.find("Settings button"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("successfully removed"), std::string::npos) << r.out;
        EXPECT_EQ(snapshot(), before);
    }
}

// The files behind the helper's name are changed so that someone other than root could write them.
// Each change has to stop the removal with status 8 before the helper is sent anything.
TEST_F(RemoveCli, HelperIsAskedOnlyWhenTheJobBehindItsNameIsTheInstalledHelper) {
    ASSERT_TRUE(cv::test::make_app("/Applications/Foo.app", "Foo", "com.example.foo").ok());
    const std::string tool = std::string("/Library/PrivilegedHelperTools/") + HELPER_LABEL;
    struct Case {
        const char* name;
        std::string change; // as root, before the removal
        std::string undo;
        const char* words;
    };
    // Mode 0666 lets group and others write, and 0646 others. In the last case the mode is
    // untouched, but the file's owner, who may write it, is jo and no longer root.
    const Case cases[] = {
        {"job writable by others", "chmod 0666 " + kJob, "chmod 0644 " + kJob,
         "may be written by others than root"},
        {"helper writable by others", "chmod 0646 " + tool, "chmod 0544 " + tool,
         "may be written by others than root"},
        {"job owned by the user", "chown jo " + kJob, "chown root " + kJob,
         "may be written by others than root"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(std::system(c.change.c_str()), 0);
        const std::set<std::string> before = snapshot();
        const auto r = remove_as_jo("/Applications/Foo.app --yes");
        EXPECT_EQ(r.status, 8) << r.out;
        EXPECT_TRUE(has_line(r.out, "result\thelper-failed")) << r.out;
        EXPECT_NE(r.out.find(c.words), std::string::npos) << r.out;
        EXPECT_TRUE(present("/Applications/Foo.app"));
        // The helper logs this line when a removal reaches it, so its absence shows that the
        // command gave up on its own side. The check works only as long as no removal has
        // succeeded in this test, hence the successful one comes last.
        EXPECT_FALSE(cv::test::log_has("NSXPC Listener: MSG DeleteFoldersFiles..."));
        EXPECT_EQ(snapshot(), before);
        // Must succeed, or the next case would run with two changes in place and its message would
        // prove nothing.
        ASSERT_EQ(std::system(c.undo.c_str()), 0);
    }
    // Put right, the same removal goes through.
    const auto r = remove_as_jo("/Applications/Foo.app --yes");
    // Shows that the refusals above were due to the changed files and not to something else in the
    // setup.
    EXPECT_EQ(r.status, 0) << r.out;
}

// Consent has to come from --yes or from an answer on a terminal. The three runs share one bundle,
// so the one that is expected to remove it comes last.
TEST_F(RemoveCli, AsksOnTheTerminalAndRefusesWithoutOne) {
    ASSERT_TRUE(cv::test::make_app("/Applications/Foo.app", "Foo", "com.example.foo").ok());
    // No terminal and no --yes: nothing happens.
    auto r = remove_as_jo("/Applications/Foo.app");
    EXPECT_EQ(r.status, 4);
    EXPECT_TRUE(present("/Applications/Foo.app"));

    // On a terminal, only a yes goes on.
    const auto on_tty = [](const std::string& answer) {
        // The answer is piped into script, which hands it on through a pseudo-terminal, so the
        // command sees a terminal as its input. The backslash is doubled because printf, and not
        // C++, is to make the line break.
        return cv::test::run_command("printf '" + answer + "\\n' | " + kAsJo +
                                     "/usr/bin/script -qec \"" + kCli +
                                     " remove /Applications/Foo.app\" /dev/null");
    };
    r = on_tty("no");
    EXPECT_EQ(r.status, 4) << r.out;
    EXPECT_NE(r.out.find("Are you sure you want to remove Foo?"), std::string::npos) << r.out;
    EXPECT_TRUE(present("/Applications/Foo.app"));
    r = on_tty("yes");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(present("/Applications/Foo.app"));
}

// The bundle has contents of known number and size, so the figures in the report can be compared
// with exact values.
TEST_F(RemoveCli, JsonReportNamesTheFiguresOfThisAnalysis) {
    cv::test::BundleSpec bundle;
    bundle.strings = {{"CFBundleName", "Sized"}, {"CFBundleIdentifier", "com.example.sized"}};
    ASSERT_TRUE(cv::test::make_bundle("/Applications/Sized.app", bundle).ok());
    // 3000 bytes in a folder of its own, which adds one folder and one file to the count.
    ASSERT_TRUE(cv::test::write_file("/Applications/Sized.app/Contents/Resources/blob",
                                     std::string(3000, 'x'))
                    .ok());
    const auto r = remove_as_jo("/Applications/Sized.app --yes --json");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(cv::test::schema_errors("remove", r.out), "") << r.out;
    const auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["result"], "removed");
    EXPECT_EQ(j["bundle_gone"], true);
    EXPECT_EQ(j["path"], "/Applications/Sized.app");
    // Contents, Contents/Resources; Info.plist and blob.
    EXPECT_EQ(j["folders"], 2);
    EXPECT_EQ(j["files"], 2);
    // More than 3000 and not equal to it, because Info.plist adds its own bytes to those of the
    // blob.
    EXPECT_GT(j["size_bytes"].get<std::uint64_t>(), 3000u);
    EXPECT_TRUE(j["reason"].is_null());
    // The analysis is the first event of a removal. The removal of the bundle is looked for
    // anywhere in the list, since its position depends on the steps in between.
    EXPECT_EQ(j["events"][0], (nlohmann::json{{"event", "step"}, {"text", "Analysing Sized"}}));
    EXPECT_NE(std::find(j["events"].begin(), j["events"].end(),
                        nlohmann::json{{"event", "removed"}, {"text", "/Applications/Sized.app"}}),
              j["events"].end());
}

} // namespace
