// The sweeps of lib_funs as root: folders and their order, identifier boundaries and case,
// installed applications' claims, listing changing nothing, launch jobs at a path boundary, the
// deep sweep, and the move to root's Trash.
#include "shared/lib_funs.h"
#include "tests/support/world_helpers.h"

#include <fcntl.h>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using cv::lib_funs;
using cv::SweepFinding;
using cv::SweepFindings;
using cv::test::present;
using cv::test::touch;

const std::string kHome = "/private/var/root";
const std::string kTrash = "/private/var/root/.Trash";

using Sweeps = cv::test::WorldTest;

// What the sweeps tests compare: the item and the operation (reasons are the finder's tests').
std::vector<std::pair<std::string, std::string>> items(const SweepFindings& found) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const SweepFinding& f : found) {
        out.emplace_back(f.path, f.sweep);
    }
    return out;
}

struct NameSweep {
    const char* op;
    std::function<bool(const std::string&, bool, SweepFindings*)> run;
    std::vector<std::string> folders; // in the order searched
};

std::vector<NameSweep> name_sweeps() {
    const std::string sfl = kHome + "/Library/Application Support/com.apple.sharedfilelist/"
                                    "com.apple.LSSharedFileList.ApplicationRecentDocuments";
    return {
        {"fun_File_GetAllPlist_LibraryPreferences",
         [](const std::string& k, bool d, SweepFindings* f) {
             return lib_funs::fun_File_GetAllPlist_LibraryPreferences(nullptr, k, d, f);
         },
         {"/Library/Preferences", kHome + "/Library/Preferences"}},
        {"fun_File_GetAllFile_LibraryCaches",
         lib_funs::fun_File_GetAllFile_LibraryCaches,
         {kHome + "/Library/Caches", "/Library/Caches"}},
        {"fun_File_GetallFile_libraryCookies",
         lib_funs::fun_File_GetallFile_libraryCookies,
         {kHome + "/Library/Cookies"}},
        {"fun_File_GetAllFile_LibraryApplictionState",
         lib_funs::fun_File_GetAllFile_LibraryApplictionState,
         {kHome + "/Library/Saved Application State"}},
        {"fun_File_GetAllFile_LibraryContainers",
         lib_funs::fun_File_GetAllFile_LibraryContainers,
         {kHome + "/Library/Containers"}},
        {"fun_File_GetAllFile_LibraryGroupContainers",
         lib_funs::fun_File_GetAllFile_LibraryGroupContainers,
         {kHome + "/Library/Group Containers"}},
        {"fun_File_GetAllFile_LibrarySFL", lib_funs::fun_File_GetAllFile_LibrarySFL, {sfl}},
        {"fun_File_GetAllFile_LibraryHTTPStorages",
         lib_funs::fun_File_GetAllFile_LibraryHTTPStorages,
         {kHome + "/Library/HTTPStorages"}},
        {"fun_File_GetAllFile_LibraryApplicationScripts",
         lib_funs::fun_File_GetAllFile_LibraryApplicationScripts,
         {kHome + "/Library/Application Scripts"}},
        {"fun_File_GetAllFile_LibraryWebKit",
         lib_funs::fun_File_GetAllFile_LibraryWebKit,
         {kHome + "/Library/WebKit"}},
        {"fun_File_GetAllFile_LibraryLogs",
         lib_funs::fun_File_GetAllFile_LibraryLogs,
         {kHome + "/Library/Logs", "/Library/Logs"}},
        {"fun_File_GetAllPlist_LibraryPreferencesByHost",
         lib_funs::fun_File_GetAllPlist_LibraryPreferencesByHost,
         {kHome + "/Library/Preferences/ByHost"}},
    };
}

TEST_F(Sweeps, EachNameSweepSearchesItsFoldersInOrderAndListingChangesNothing) {
    for (const NameSweep& sweep : name_sweeps()) {
        SCOPED_TRACE(sweep.op);
        SweepFindings expected;
        int i = 0;
        for (const std::string& folder : sweep.folders) {
            const std::string match = folder + "/X-COM.Example.App-" + std::to_string(++i);
            touch(match);
            touch(folder + "/com.example.other");
            expected.push_back(SweepFinding{match, sweep.op});
        }
        SweepFindings listed;
        EXPECT_TRUE(sweep.run("com.example.app", false, &listed));
        EXPECT_EQ(items(listed), items(expected));
        for (const auto& f : expected) {
            EXPECT_TRUE(present(f.path));
        }

        SweepFindings trashed;
        EXPECT_TRUE(sweep.run("com.example.app", true, &trashed));
        EXPECT_EQ(items(trashed), items(expected));
        for (const auto& f : expected) {
            EXPECT_FALSE(present(f.path));
            EXPECT_TRUE(present(kTrash + "/" + f.path.substr(f.path.rfind('/') + 1)));
        }
        for (const std::string& folder : sweep.folders) {
            EXPECT_TRUE(present(folder + "/com.example.other"));
        }
        // Nothing matches an empty key; a missing folder contributes nothing.
        SweepFindings none;
        EXPECT_TRUE(sweep.run("", true, &none));
        EXPECT_TRUE(sweep.run("nothing-like-it", true, &none));
        EXPECT_TRUE(none.empty());
    }
}

TEST_F(Sweeps, IdentifiersMatchAtBoundariesAndSpareWhatOtherApplicationsClaim) {
    // The key's own application is installed too; another one's identifier starts with it.
    ASSERT_TRUE(cv::test::make_app("/Applications/App.app", "App", "com.example.app").ok());
    ASSERT_TRUE(cv::test::make_app("/Applications/Application.app", "Application",
                                   "com.example.application")
                    .ok());
    const std::string prefs = kHome + "/Library/Preferences/";
    struct Case {
        const char* name;
        bool taken;
    };
    const std::vector<Case> cases = {
        {"com.example.app.plist", true},
        {"com.example.app.helper.plist", true},
        {"COM.EXAMPLE.APP.plist", true},
        {"com.example.app-launcher.plist", true},
        {"com.example.apple.plist", true},
        {"group.com.example.app.plist", true},
        {"COM.EXAMPLE.APPLICATION.plist", false},
        {"com.example.application.x.plist", false},
        {"com.example.ap.plist", false},
        {"xcom.example.app.plist", false},
        {"com.example.plist", false},
    };
    for (const Case& c : cases) {
        touch(prefs + c.name);
    }
    lib_funs::fun_File_GetAllPlist_LibraryPreferences(nullptr, "com.example.app", true);
    for (const Case& c : cases) {
        EXPECT_EQ(present(prefs + c.name), !c.taken) << c.name;
    }
    // A key of two labels takes whole names only; a text that is no identifier takes nothing.
    touch(prefs + "io.mpv.plist");
    touch(prefs + "io.mpv.helper.plist");
    touch(prefs + "Foo Corp.plist");
    lib_funs::fun_File_GetAllPlist_LibraryPreferences(nullptr, "io.mpv", true);
    lib_funs::fun_File_GetAllPlist_LibraryPreferences(nullptr, "Foo Corp", true);
    EXPECT_FALSE(present(prefs + "io.mpv.plist"));
    EXPECT_TRUE(present(prefs + "io.mpv.helper.plist"));
    EXPECT_TRUE(present(prefs + "Foo Corp.plist"));
}

TEST_F(Sweeps, LaunchJobsMatchByProgramElseFirstArgumentInXmlAndBinary) {
    using Sweep = bool (*)(const std::string&, bool, SweepFindings*);
    const std::vector<std::tuple<Sweep, std::string, std::string>> kinds = {
        {lib_funs::fun_File_GetAllPlist_LibraryLaunchAgents_ByPath, "LaunchAgents",
         "fun_File_GetAllPlist_LibraryLaunchAgents_ByPath"},
        {lib_funs::fun_File_GetAllPlist_LibraryLaunchDaemons_ByPath, "LaunchDaemons",
         "fun_File_GetAllPlist_LibraryLaunchDaemons_ByPath"},
    };
    const std::string exe = "/Applications/Foo.app/Contents/MacOS/fooagent";
    struct Case {
        const char* file;
        cv::test::Job job;
        bool matches;
    };
    const std::vector<Case> cases = {
        {"args.plist", {std::nullopt, std::vector<std::string>{exe, "-x"}, false}, true},
        {"args-bin.plist", {std::nullopt, std::vector<std::string>{exe}, true}, true},
        {"program-case.plist",
         {"/APPLICATIONS/foo.APP/Contents/MacOS/x", std::nullopt, true},
         true},
        {"program-wins.plist", {"/usr/bin/true", std::vector<std::string>{exe}, false}, false},
        {"second-arg.plist",
         {std::nullopt, std::vector<std::string>{"/bin/sh", exe}, false},
         false},
        {"no-args.plist", {std::nullopt, std::vector<std::string>{}, false}, false},
        {"other.plist", {"/Applications/Foobar.app/x", std::nullopt, false}, false},
        {"longer.plist", {"/Applications/Foo.app2/Contents/MacOS/x", std::nullopt, false}, false},
        {"elsewhere.plist",
         {"/Volumes/Backup/Applications/Foo.app/Contents/MacOS/x", std::nullopt, false},
         false},
    };
    for (const auto& [run, sub, op] : kinds) {
        SCOPED_TRACE(sub);
        SweepFindings expected;
        for (const std::string& folder : {"/Library/" + sub, kHome + "/Library/" + sub}) {
            for (const Case& c : cases) {
                cv::test::write_job(folder + "/" + c.file, c.job);
            }
            ASSERT_TRUE(cv::test::write_file(folder + "/broken.plist", "<plist><dict>").ok());
        }
        SweepFindings listed;
        EXPECT_TRUE(run("/Applications/Foo.app", false, &listed));
        for (const std::string& folder : {"/Library/" + sub, kHome + "/Library/" + sub}) {
            for (const Case& c : cases) {
                const auto got = items(listed);
                const bool found = std::find(got.begin(), got.end(),
                                             std::pair{folder + "/" + c.file, op}) != got.end();
                EXPECT_EQ(found, c.matches) << folder << "/" << c.file;
                EXPECT_TRUE(present(folder + "/" + c.file));
            }
        }
        ASSERT_EQ(listed.size(), 6u);
        EXPECT_TRUE(listed[0].path.starts_with("/Library/")); // the system folder comes first

        // Short paths would match every job: refused, nothing changes.
        SweepFindings none;
        EXPECT_FALSE(run("/Applications", true, &none));
        EXPECT_TRUE(none.empty());

        EXPECT_TRUE(run("/Applications/Foo.app", true, nullptr));
        for (const std::string& folder : {"/Library/" + sub, kHome + "/Library/" + sub}) {
            for (const Case& c : cases) {
                EXPECT_EQ(present(folder + "/" + c.file), !c.matches) << folder << c.file;
            }
        }
    }
    EXPECT_FALSE(lib_funs::fun_File_DeleteAllPlist_ByPath("/Applications/Foo.app", true,
                                                          "/Library/NoSuchFolder"));
    EXPECT_TRUE(lib_funs::fun_File_DeleteAllPlist_ByPath("/Applications/Foo.app", true,
                                                         "/Library/LaunchAgents"));
}

TEST_F(Sweeps, DeepSweepTakesEveryFolderTheKeyMatchesAtAnyDepth) {
    const std::string vd = "/private/var/folders/vd";
    cv::test::make_dir(vd + "/ab/T/com.example.app/inner/deeper");
    cv::test::make_dir(vd + "/cd/C/Com.Example.App.helper");
    cv::test::make_dir(vd + "/cd/C/unrelated");
    cv::test::make_dir(vd + "/cd/C/com.example.application"); // not at a boundary of the key's
    ASSERT_TRUE(cv::test::make_app("/Applications/Application.app", "Application",
                                   "com.example.application")
                    .ok());
    touch(vd + "/ef/com.example.app"); // a file: not a folder
    ASSERT_TRUE(
        cv::test::make_symlink(vd + "/cd/C/unrelated", vd + "/ef/com.example.app.link").ok());

    SweepFindings listed;
    EXPECT_TRUE(
        lib_funs::fun_File_GetAllFile_PrivateVarFoldersVd("com.example.app", false, &listed));
    std::vector<std::string> paths;
    for (const auto& f : listed) {
        EXPECT_EQ(f.sweep, "fun_File_GetAllFile_PrivateVarFoldersVd");
        paths.push_back(f.path);
    }
    std::sort(paths.begin(), paths.end());
    // What lies inside a match goes with it, so it is not listed again.
    EXPECT_EQ(paths, (std::vector<std::string>{vd + "/ab/T/com.example.app",
                                               vd + "/cd/C/Com.Example.App.helper"}));
    EXPECT_TRUE(present(vd + "/ab/T/com.example.app/inner/deeper"));

    EXPECT_TRUE(
        lib_funs::fun_File_GetAllFile_PrivateVarFoldersVd("com.example.app", true, nullptr));
    EXPECT_FALSE(present(vd + "/ab/T/com.example.app"));
    EXPECT_FALSE(present(vd + "/cd/C/Com.Example.App.helper"));
    EXPECT_TRUE(present(kTrash + "/com.example.app/inner/deeper"));
    EXPECT_TRUE(present(vd + "/ef/com.example.app"));
    EXPECT_TRUE(present(vd + "/ef/com.example.app.link"));
    EXPECT_TRUE(present(vd + "/cd/C/unrelated"));
    EXPECT_TRUE(present(vd + "/cd/C/com.example.application"));
}

TEST_F(Sweeps, DeepSweepAlsoTakesAFolderWhosePathOnlyPassesThroughTheKey) {
    // A folder of that name that cannot be moved: the walk goes inside and takes what it can.
    const std::string vd = "/private/var/folders/vd";
    cv::test::make_dir(vd + "/ab/com.example.app/child");
    // The Trash cannot be made.
    ASSERT_EQ(::rmdir(kTrash.c_str()), 0);
    ASSERT_TRUE(cv::test::write_file(kTrash, "not a folder").ok());
    SweepFindings found;
    lib_funs::fun_File_GetAllFile_PrivateVarFoldersVd("com.example.app", true, &found);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[1].path, vd + "/ab/com.example.app/child");
}

// Makes a chain of `depth` folders named "d" below the open folder and answers the deepest,
// without ever naming a path longer than one component.
int chain(int fd, int depth) {
    for (int i = 0; i < depth; ++i) {
        if (mkdirat(fd, "d", 0755) != 0) {
            return -1;
        }
        const int next = openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        if (next < 0) {
            return -1;
        }
        fd = next;
    }
    return fd;
}

TEST_F(Sweeps, DeepSweepFindsAMatchThreeThousandFoldersDownWithTheUsualDescriptorLimit) {
    cv::test::make_dir("/private/var/folders/vd/zz_1234/T");
    // Two deep chains: the first has nothing, the match lies at the bottom of the second, so
    // the walk must come back up through 3,000 levels and go down again.
    for (const char* top : {"a", "b"}) {
        const std::string base = std::string("/private/var/folders/vd/zz_1234/T/") + top;
        cv::test::make_dir(base);
        const int bottom = chain(open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), 3000);
        ASSERT_GE(bottom, 0);
        if (std::string(top) == "b") {
            ASSERT_EQ(mkdirat(bottom, "com.example.deep", 0755), 0);
        }
        close(bottom);
    }
    struct rlimit limit {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    const struct rlimit usual { 256, limit.rlim_max };
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &usual), 0);

    SweepFindings found;
    EXPECT_TRUE(
        lib_funs::fun_File_GetAllFile_PrivateVarFoldersVd("com.example.deep", false, &found));
    ASSERT_EQ(found.size(), 1u);
    std::string expected = "/private/var/folders/vd/zz_1234/T/b";
    for (int i = 0; i < 3000; ++i) {
        expected += "/d";
    }
    EXPECT_EQ(found[0].path, expected + "/com.example.deep");
    EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
}

TEST_F(Sweeps, RemoveToTrashMovesWhatExistsAndNothingElse) {
    touch("/Users/Shared/Foo/file");
    lib_funs::fun_File_DirRemoveToTrash("/Users/Shared/Foo");
    EXPECT_FALSE(present("/Users/Shared/Foo"));
    EXPECT_TRUE(present(kTrash + "/Foo/file"));

    // Nothing there, or a dangling link (the existence test follows links): nothing happens.
    lib_funs::fun_File_DirRemoveToTrash("/Users/Shared/None");
    ASSERT_TRUE(cv::test::make_symlink("/Users/Shared/gone", "/Users/Shared/dangling").ok());
    lib_funs::fun_File_DirRemoveToTrash("/Users/Shared/dangling");
    EXPECT_TRUE(present("/Users/Shared/dangling"));
    EXPECT_FALSE(present(kTrash + "/dangling"));
}

} // namespace
