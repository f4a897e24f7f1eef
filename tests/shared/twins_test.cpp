// lib_funs and its application-only twin lib_funs_util, with real running fake applications,
// and the single-item and empty-folder operations of lib_funs_util, as the user.
#include "app/lib_funs_util.h"
#include "shared/lib_funs.h"
#include "tests/support/world_helpers.h"

#include <gtest/gtest.h>

namespace {

using cv::lib_funs;
using cv::lib_funs_util;
using cv::test::end_signal;
using cv::test::present;
using cv::test::start_fake_app;
using cv::test::touch;

using Twins = cv::test::WorldTest;

// Both functions share one signature, so a pointer to each lets the same body check them. A true
// result means that a copy was stopped, not that none is left: the second copy outlives the call.
TEST_F(Twins, ByNameBothStopOnlyTheFirstCopyListed) {
    using Kill = bool (*)(const std::string&);
    for (const Kill kill :
         {Kill{lib_funs::fun_Process_KillByName}, Kill{lib_funs_util::fun_Process_KillByName}}) {
        // Listed by start time, then by pid: the first started is first either way.
        const pid_t first = start_fake_app("/Users/jo/Applications/Foo.app", "Foo", "Foo");
        const pid_t second = start_fake_app("/Users/jo/Applications/Foo.app", "Foo", "Foo");
        EXPECT_TRUE(kill("Foo"));
        EXPECT_EQ(end_signal(first), SIGKILL);
        EXPECT_EQ(end_signal(second), -1); // still ran; end_signal stopped it afterwards
    }
}

// For "foo 007" the shared twin compares 007 with 7 as numbers, ignores case and kills, while the
// util twin kills only on "Foo 7" exactly. The util twin answers true for "Bar" too, where nothing
// is stopped, so its result is no proof of a kill; only the empty name makes it answer false here.
TEST_F(Twins, NameRulesAndResultsDiffer) {
    struct Case {
        const char* name;
        bool shared_answer;
        bool shared_stops;
        bool util_answer;
        bool util_stops;
    };
    // CFBundleName "Foo 7": case-insensitive numeric equality vs exact equality.
    for (const Case& c : std::vector<Case>{{"foo 007", true, true, true, false},
                                           {"Foo 7", true, true, true, true},
                                           {"Bar", false, false, true, false},
                                           {"", false, false, false, false}}) {
        SCOPED_TRACE(c.name);
        pid_t pid = start_fake_app("/Users/jo/Foo7.app", "Foo7", "Foo 7");
        EXPECT_EQ(lib_funs::fun_Process_KillByName(c.name), c.shared_answer);
        EXPECT_EQ(end_signal(pid), c.shared_stops ? SIGKILL : -1);
        // The first process is gone by now, killed by the call or by end_signal, so the util twin
        // needs a fresh one to be judged on its own.
        pid = start_fake_app("/Users/jo/Foo7.app", "Foo7", "Foo 7");
        EXPECT_EQ(lib_funs_util::fun_Process_KillByName(c.name), c.util_answer);
        EXPECT_EQ(end_signal(pid), c.util_stops ? SIGKILL : -1);
    }
}

// Only what runs inside the folder, as the kernel names the running program: not a bundle
// whose path merely begins with the same text, not the same letters in another case (another
// folder on this disk), not the target of a link given instead of the bundle, and no plain
// process. A link on the way to the folder leads to it.
TEST_F(Twins, ByFolderStopsOnlyWhatRunsInsideTheFolderButNoPlainProcess) {
    const std::string apps = "/Users/jo/Applications";
    const pid_t foo = start_fake_app(apps + "/Foo.app", "Foo", "Foo");
    const pid_t agent =
        start_fake_app(apps + "/Foo.app/Contents/Library/LoginItems/Agent.app", "Agent", "Agent");
    const pid_t foobar = start_fake_app(apps + "/FooBar.app", "FooBar", "FooBar");
    const pid_t beside = start_fake_app(apps + "/Foo.app Helper.app", "Helper", "Foo Helper");
    const pid_t other = start_fake_app(apps + "/Other.app", "Other", "Other");
    ASSERT_TRUE(cv::test::make_symlink(apps + "/Foo.app", "/Users/jo/Link.app").ok());
    ASSERT_TRUE(cv::test::make_symlink(apps, "/Users/jo/Apps").ok());
    // A daemon of the application: a plain process, not a listed application.
    ASSERT_TRUE(cv::test::write_file(apps + "/Foo-daemon", "").ok());
    ASSERT_EQ(std::system(("cp /bin/sleep " + apps + "/Foo-daemon").c_str()), 0);
    ASSERT_EQ(::chmod((apps + "/Foo-daemon").c_str(), 0755), 0);
    std::vector<char*> argv = {const_cast<char*>("/Users/jo/Applications/Foo-daemon"),
                               const_cast<char*>("60"), nullptr};
    pid_t daemon = -1;
    ASSERT_EQ(posix_spawn(&daemon, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    ASSERT_TRUE(cv::test::eventually([&] { return cv::test::runs(daemon, argv[0]); }));

    EXPECT_FALSE(lib_funs_util::fun_Process_killByDirPath(""));
    for (const char* stops_nothing :
         {"/Users/jo/Applications/Foo", "/users/jo/applications/foo.app", "/Users/jo/Link.app"}) {
        EXPECT_TRUE(lib_funs_util::fun_Process_killByDirPath(stops_nothing));
        EXPECT_TRUE(cv::test::runs(foo, apps + "/Foo.app/Contents/MacOS/Foo")) << stops_nothing;
    }
    EXPECT_TRUE(lib_funs_util::fun_Process_killByDirPath("/Users/jo/Apps/Foo.app"));
    EXPECT_EQ(end_signal(foo), SIGKILL);
    EXPECT_EQ(end_signal(agent), SIGKILL);
    // -1: still ran; end_signal stopped it afterwards.
    for (const pid_t stays : {foobar, beside, other, daemon}) {
        EXPECT_EQ(end_signal(stays), -1);
    }
}

TEST_F(Twins, SingleItemRemovalResults) {
    touch("/Users/jo/Documents/dir/file");
    touch("/Users/jo/Documents/keep");
    ASSERT_TRUE(cv::test::make_symlink("/Users/jo/Documents/keep", "/Users/jo/link").ok());
    ASSERT_TRUE(cv::test::make_symlink("/Users/jo/none", "/Users/jo/dangling").ok());

    // The two functions treat a missing path differently: fun_File_Delete counts it as success,
    // fun_File_DirRemove_Directly as failure. The latter also refuses a link whose target does not
    // exist.
    EXPECT_TRUE(lib_funs_util::fun_File_Delete("/Users/jo/nothing"));
    EXPECT_FALSE(lib_funs_util::fun_File_DirRemove_Directly("/Users/jo/nothing"));
    EXPECT_FALSE(lib_funs_util::fun_File_DirRemove_Directly("/Users/jo/dangling"));
    EXPECT_TRUE(lib_funs_util::fun_File_DirRemove_Directly("/Users/jo/Documents/dir"));
    EXPECT_FALSE(present("/Users/jo/Documents/dir"));
    // Deleting a link must remove the link alone, so the file it points to is checked afterwards.
    EXPECT_TRUE(lib_funs_util::fun_File_Delete("/Users/jo/link"));
    EXPECT_FALSE(present("/Users/jo/link"));
    EXPECT_TRUE(present("/Users/jo/Documents/keep"));
    // Not the user's to remove, or protected: NO, and it stays.
    EXPECT_FALSE(lib_funs_util::fun_File_Delete("/Library/Preferences"));
    EXPECT_FALSE(lib_funs_util::fun_File_DirRemove_Directly("/Users/jo/Documents"));
    // This spelling leads to /Users/jo, the parent of Documents, and must be refused as well. The
    // file checked next would vanish if either folder were emptied.
    EXPECT_FALSE(lib_funs_util::fun_File_DirRemove_Directly("/Users/jo/Documents/.."));
    EXPECT_TRUE(present("/Users/jo/Documents/keep"));
}

// Nested stays because it holds Empty, and Empty stays because the sweep looks only at direct
// children of the root. A lone .DS_Store is enough to keep Hidden. The ".app" exemption is
// case-sensitive: Bar.app stays though empty, Baz.APP goes.
TEST_F(Twins, EmptyFolderSweepOfApplicationsIsOneLevelDeep) {
    const std::string root = "/Applications";
    ASSERT_TRUE(present(root + "/Utilities")); // empty, and protected
    cv::test::make_dir(root + "/Foo");
    cv::test::make_dir(root + "/Baz.APP");
    cv::test::make_dir(root + "/Bar.app");
    cv::test::make_dir(root + "/Nested/Empty");
    touch(root + "/Hidden/.DS_Store");
    cv::test::make_dir("/Users/jo/EmptyTarget");
    ASSERT_TRUE(cv::test::make_symlink("/Users/jo/EmptyTarget", root + "/Link").ok());
    ASSERT_TRUE(cv::test::make_alias_file(root + "/Alias").ok());

    EXPECT_TRUE(lib_funs_util::fun_File_DeleteAllEmptyDirs_ByRootPath(root));
    EXPECT_FALSE(present(root + "/Foo"));
    EXPECT_FALSE(present(root + "/Baz.APP"));
    for (const char* stays :
         {"/Bar.app", "/Nested/Empty", "/Hidden/.DS_Store", "/Link", "/Alias", "/Utilities"}) {
        EXPECT_TRUE(present(root + stays)) << stays;
    }
    // The link leads to an empty folder, so a sweep that followed links could remove the target
    // while leaving the link.
    EXPECT_TRUE(present("/Users/jo/EmptyTarget"));
    EXPECT_FALSE(lib_funs_util::fun_File_DeleteAllEmptyDirs_ByRootPath("/Users/jo/none"));
}

} // namespace
