// The rules of the finder of removed applications' leftovers, each on the smallest library that
// shows it, in the user's rights.
#include "shared/orphan_finder.h"
#include "tests/support/world_helpers.h"

#include <filesystem>
#include <set>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

using cv::orphans::Evidence;
using cv::test::touch;

const std::string kHome = "/Users/jo";
const std::string kLib = kHome + "/Library";
constexpr uid_t kUser = 501;

cv::orphans::Report find(std::optional<cv::leftovers::Application> only = std::nullopt) {
    return cv::orphans::find_orphans({kHome, kUser, std::move(only)});
}

// Every item offered, with the group it is under.
std::map<std::string, std::string> offered(const cv::orphans::Report& report) {
    std::map<std::string, std::string> out;
    for (const auto& group : report.groups) {
        for (const auto& item : group.items) {
            out[item.path] = group.belongs_to;
        }
    }
    return out;
}

void job(const std::string& path, const std::string& label, const std::string& program) {
    cv::test::Job j;
    j.label = label;
    j.program = program;
    cv::test::write_job(path, j);
}

class OrphanRules : public cv::test::WorldTest {};

// What an installed bundle claims, wherever it lies: its vendor's items, by its identifier or
// a bundle's inside it, at any depth of the applications folders and of the bundle places.
TEST_F(OrphanRules, WhatAnythingInstalledMayOwnIsNeverOffered) {
    ASSERT_TRUE(
        cv::test::make_app("/Applications/Tools/Deep/Kit.app", "Kit", "com.kitmaker.kit").ok());
    ASSERT_TRUE(cv::test::make_app(kLib + "/Application Support/Host/Plugins/Engine", "Engine",
                                   "org.enginewright.engine")
                    .ok()); // a bundle whose folder has no ending
    ASSERT_TRUE(cv::test::make_app(kHome + "/Applications/Pad.app", "Pad", "io.padworks.pad").ok());
    ASSERT_TRUE(cv::test::make_app("/Applications/Box.app/Contents/PlugIns/Share.appex", "Share",
                                   "net.sharefolk.share")
                    .ok());
    ASSERT_TRUE(cv::test::make_app("/Applications/Box.app", "Box", "com.boxers.box").ok());
    ASSERT_TRUE(
        cv::test::make_app("/Applications/Drop.app", "Drop", "com.getdropper.dropper").ok());
    const std::vector<std::string> claimed = {
        kLib + "/Preferences/com.kitmaker.kit.plist",
        kLib + "/Preferences/com.kitmaker.other.plist", // the vendor's
        kLib + "/Caches/com.kitmaker.kit.ShipIt",
        kLib + "/Caches/org.enginewright.engine",
        kLib + "/Containers/io.padworks.pad",
        kLib + "/Group Containers/ABCDE12345.io.padworks",
        kLib + "/Caches/net.sharefolk.share",
        kLib + "/Caches/com.dropper.updater", // the vendor's name, another namespace
    };
    const std::vector<std::string> orphans = {
        kLib + "/Preferences/com.kitmakers.kit.plist", // another vendor
        kLib + "/Caches/io.padwork.pad",
    };
    for (const auto& path : claimed) {
        touch(path);
    }
    for (const auto& path : orphans) {
        touch(path);
    }
    const auto got = offered(find());
    for (const auto& path : claimed) {
        EXPECT_FALSE(got.count(path)) << path;
    }
    for (const auto& path : orphans) {
        EXPECT_TRUE(got.count(path)) << path;
    }
}

// A team prefix that an installed application's item carries is that vendor's.
TEST_F(OrphanRules, ATeamOfAnInstalledApplicationKeepsItsOtherGroups) {
    ASSERT_TRUE(cv::test::make_app("/Applications/Note.app", "Note", "com.notewise.note").ok());
    cv::test::make_dir(kLib + "/Group Containers/ABCDE12345.com.notewise.shared");
    cv::test::make_dir(kLib + "/Group Containers/ABCDE12345.com.scribbly.sync");
    cv::test::make_dir(kLib + "/Group Containers/FGHIJ67890.com.scribbly.sync");
    const auto got = offered(find());
    EXPECT_FALSE(got.count(kLib + "/Group Containers/ABCDE12345.com.notewise.shared"));
    EXPECT_FALSE(got.count(kLib + "/Group Containers/ABCDE12345.com.scribbly.sync"));
    EXPECT_EQ(got.at(kLib + "/Group Containers/FGHIJ67890.com.scribbly.sync"), "com.scribbly.sync");
}

// The support folder and logs of an identifier count only beside an item of
// the keyed places; a bare name never counts, and a name only once a launch job ties it.
TEST_F(OrphanRules, SecondPlacesAndNamesOnlyBesideEvidence) {
    cv::test::make_dir(kLib + "/Application Support/com.lonely.app");
    cv::test::make_dir(kLib + "/Application Support/Lonely");
    cv::test::make_dir(kLib + "/Application Support/com.gone.app");
    cv::test::make_dir(kLib + "/Logs/com.gone.app");
    touch(kLib + "/Preferences/com.gone.app.plist");
    // Gone.app's job ties the name Gone; Kept.app is there, so its job and name are in use.
    job(kLib + "/LaunchAgents/com.gone.app.agent.plist", "com.gone.app.agent",
        "/Applications/Gone.app/Contents/MacOS/agent");
    ASSERT_TRUE(cv::test::make_app("/Applications/Kept.app", "Kept", "org.keeper.kept").ok());
    job(kLib + "/LaunchAgents/com.keptwork.agent.plist", "com.keptwork.agent",
        "/Applications/Kept.app/Contents/MacOS/agent");
    touch(kLib + "/Preferences/com.keptwork.agent.plist");
    cv::test::make_dir(kLib + "/Application Support/Gone");
    cv::test::make_dir(kLib + "/Caches/Gone");
    cv::test::make_dir(kLib + "/Application Support/Kept");
    touch(kLib + "/Logs/Gone"); // a file is no named folder

    const auto report = find();
    const auto got = offered(report);
    const std::map<std::string, std::string> expected = {
        {kLib + "/Preferences/com.gone.app.plist", "com.gone.app"},
        {kLib + "/Application Support/com.gone.app", "com.gone.app"},
        {kLib + "/Logs/com.gone.app", "com.gone.app"},
        {kLib + "/LaunchAgents/com.gone.app.agent.plist", "com.gone.app"},
        {kLib + "/Application Support/Gone", "com.gone.app"},
        {kLib + "/Caches/Gone", "com.gone.app"},
    };
    EXPECT_EQ(got, expected);
    ASSERT_EQ(report.groups.size(), 1u);
    EXPECT_EQ(report.groups[0].evidence, Evidence::LaunchJob);
    EXPECT_EQ(report.groups[0].names, std::vector<std::string>{"Gone"});
}

// A launch job is evidence only when the disk says its bundle is gone: not while its program
// is there, not for a program in no bundle, not on a volume that may be away.
TEST_F(OrphanRules, OnlyAJobWhoseBundleIsGoneIsEvidence) {
    const std::string agents = kLib + "/LaunchAgents/";
    ASSERT_TRUE(cv::test::write_file(kLib + "/Application Support/com.tooler.box/bin/tool",
                                     "#!/bin/sh\n", 0755)
                    .ok());
    job(agents + "local.helper.plist", "local.helper",
        kLib + "/Application Support/com.tooler.box/bin/tool");
    touch(kLib + "/Preferences/com.tooler.box.plist");
    job(agents + "com.scripter.run.plist", "com.scripter.run", kHome + "/bin/missing.sh");
    job(agents + "com.volumes.helper.plist", "com.volumes.helper",
        "/Volumes/Tools/Helper.app/Contents/MacOS/Helper");
    job(agents + "com.climber.agent.plist", "com.climber.agent",
        "/Applications/Gone.app/../../Users/jo/Climb.app/x");
    const auto got = offered(find());
    // The folder holds a program in use; the preferences beside it are offered.
    EXPECT_FALSE(got.count(kLib + "/Application Support/com.tooler.box"));
    EXPECT_TRUE(got.count(kLib + "/Preferences/com.tooler.box.plist"));
    EXPECT_FALSE(got.count(agents + "local.helper.plist"));
    EXPECT_FALSE(got.count(agents + "com.scripter.run.plist"));
    EXPECT_FALSE(got.count(agents + "com.volumes.helper.plist"));
    EXPECT_TRUE(got.count(agents + "com.climber.agent.plist")); // its bundle is /Users/jo/Climb.app
}

// A place of the installed applications that cannot be read may hold what claims anything:
// nothing is offered, and the report says which place and why. Once readable, all is offered.
TEST_F(OrphanRules, AnUnreadablePlaceWithholdsEverythingAndSaysWhy) {
    touch(kLib + "/Preferences/com.gone.app.plist");
    const std::vector<std::string> places = {"/Applications/Locked",
                                             kLib + "/Application Support/Vendor/Locked",
                                             kLib + "/LaunchAgents/com.locked.agent.plist"};
    for (const std::string& locked : places) {
        SCOPED_TRACE(locked);
        if (locked.ends_with(".plist")) {
            job(locked, "com.locked.agent", "/Applications/Gone.app/Contents/MacOS/agent");
        } else {
            cv::test::make_dir(locked);
        }
        ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
        const auto report = find();
        EXPECT_TRUE(report.groups.empty());
        EXPECT_GE(report.withheld, 1u);
        ASSERT_EQ(report.unread.size(), 1u);
        EXPECT_EQ(report.unread[0].path, locked);
        EXPECT_EQ(report.unread[0].why, "Permission denied");
        ASSERT_EQ(::chmod(locked.c_str(), 0755), 0);
        EXPECT_TRUE(offered(find()).count(kLib + "/Preferences/com.gone.app.plist"));
        std::filesystem::remove_all(locked);
    }
}

// Apple's, the system's, shared kits' and tools' items, and the user's own files outside the
// library places, are never offered, whatever claims them.
TEST_F(OrphanRules, NeverOffered) {
    const std::vector<std::string> never = {
        kLib + "/Preferences/com.apple.unheard.plist",
        kLib + "/Group Containers/group.com.apple.unheard",
        kLib + "/Group Containers/ABCDE12345.com.apple.unheard",
        kLib + "/Caches/com.crashlytics.data",
        kLib + "/Caches/com.plausiblelabs.crashreporter.data",
        kLib + "/Caches/org.swift.swiftpm",
        kLib + "/Preferences/org.cups.PrintingPrefs.plist",
        kLib + "/Caches/com.electron.someapp",
        kLib + "/Caches/pip",
        kHome + "/Documents/com.gone.app.plist",
    };
    for (const auto& path : never) {
        touch(path);
    }
    EXPECT_EQ(offered(find()), (std::map<std::string, std::string>{}));
}

// Restricted to one application read from its bundle in the Trash: its identifier's items and
// its names' folders, not another removed application's.
TEST_F(OrphanRules, TheApplicationInTheTrashGetsItsOwnAndNothingElse) {
    ASSERT_TRUE(cv::test::make_app(kHome + "/.Trash/Gone.app", "Gone", "com.gone.app").ok());
    touch(kLib + "/Preferences/com.gone.app.plist");
    cv::test::make_dir(kLib + "/Caches/com.gone.app.ShipIt");
    cv::test::make_dir(kLib + "/Application Support/Gone");
    touch(kLib + "/Preferences/com.other.app.plist");
    const auto only = cv::leftovers::read_bundle(kHome + "/.Trash/Gone.app");
    const auto report = find(only);
    const std::map<std::string, std::string> expected = {
        {kLib + "/Preferences/com.gone.app.plist", "com.gone.app"},
        {kLib + "/Caches/com.gone.app.ShipIt", "com.gone.app"},
        {kLib + "/Application Support/Gone", "com.gone.app"},
    };
    EXPECT_EQ(offered(report), expected);
    EXPECT_TRUE(offered(find()).count(kLib + "/Preferences/com.other.app.plist"));
}

} // namespace
