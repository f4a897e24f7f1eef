// Self-removal as the helper runs it (root), and the emptying of root's Trash.
#include "cv/build_settings.h"
#include "shared/lib_funs_AppExtendDelete.h"
#include "tests/support/as_user.h"
#include "tests/support/world_helpers.h"

#include <gtest/gtest.h>

namespace {

using cv::lib_funs_AppExtendDelete;
using cv::test::present;
using cv::test::touch;

const std::string kHelperTool =
    std::string("/Library/PrivilegedHelperTools/") + cv::settings::HelperLabel;
const std::string kHelperPlist =
    std::string("/Library/LaunchDaemons/") + cv::settings::HelperLabel + ".plist";
const std::string kUserSupport = "/Users/jo/Library/Application Support/Clearvane";

class SelfRemoval : public cv::test::WorldTest {
protected:
    void SetUp() override {
        app_ = cv::test::start_fake_app("/Applications/Clearvane.app", "Clearvane", "Clearvane");
        // The helper process, named by its label as killall finds it.
        ASSERT_EQ(
            std::system(
                ("cp /bin/sleep '/tmp/" + std::string(cv::settings::HelperLabel) + "'").c_str()),
            0);
        const std::string helper = "/tmp/" + std::string(cv::settings::HelperLabel);
        std::vector<char*> argv = {const_cast<char*>(helper.c_str()), const_cast<char*>("60"),
                                   nullptr};
        ASSERT_EQ(posix_spawn(&helper_, helper.c_str(), nullptr, nullptr, argv.data(), environ), 0);
        touch("/Library/Application Support/Clearvane/shared");
        touch(kHelperTool);
        touch(kHelperPlist);
        touch(kUserSupport + "/remove.log");
        ASSERT_EQ(::chmod(kUserSupport.c_str(), 0500), 0);
        touch(std::string("/Library/Caches/") + cv::settings::AppIdentifier);
        ASSERT_TRUE(cv::test::eventually([&] { return cv::test::runs(helper_, helper); }));
    }
    pid_t app_ = -1;
    pid_t helper_ = -1;
};

void expect_gone_and_logged() {
    EXPECT_FALSE(present("/Applications/Clearvane.app"));
    EXPECT_FALSE(present("/Library/Application Support/Clearvane"));
    EXPECT_FALSE(present(kHelperTool));
    EXPECT_FALSE(present(kHelperPlist));
    EXPECT_TRUE(present("/private/var/root/.Trash/Clearvane.app"));
    const std::vector<std::string> expected = {"NSXPC Listener: MSG KillSelf...",
                                               "NSXPC Listener: MSG KillSelf Delete Server...",
                                               "NSXPC Listener: MSG KillSelf Delete plist...",
                                               "NSXPC Listener: MSG KillSelf Unload Server..."};
    EXPECT_EQ(cv::test::log_texts(), expected);
}

TEST_F(SelfRemoval, StopsTheAppWaitsRemovesEverythingAndStopsTheHelper) {
    lib_funs_AppExtendDelete::fun_Set_HomeDirectory("/Users/jo");
    const auto started = std::chrono::steady_clock::now();
    lib_funs_AppExtendDelete::fun_UninstallMe();
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(3000));
    EXPECT_EQ(cv::test::end_signal(app_), SIGKILL);
    EXPECT_EQ(cv::test::end_signal(helper_), SIGTERM);
    expect_gone_and_logged();
    EXPECT_FALSE(present(kUserSupport));
    EXPECT_TRUE(present("/Users/jo/Library/Application Support"));
}

TEST_F(SelfRemoval, WithoutARecordedHomeTheUsersFolderStays) {
    lib_funs_AppExtendDelete::fun_UninstallMe();
    EXPECT_EQ(cv::test::end_signal(app_), SIGKILL);
    EXPECT_EQ(cv::test::end_signal(helper_), SIGTERM);
    expect_gone_and_logged();
    EXPECT_TRUE(present(kUserSupport + "/remove.log"));
}

TEST_F(SelfRemoval, TheExecutorHandsOverForTheInstalledClearvaneAndDoesNotSweep) {
    lib_funs_AppExtendDelete::fun_AppExtendDelete("/Applications/Clearvane.app", "Clearvane",
                                                  cv::settings::AppIdentifier, "touch /tmp/ran",
                                                  false);
    EXPECT_EQ(cv::test::end_signal(app_), SIGKILL);
    EXPECT_EQ(cv::test::end_signal(helper_), SIGTERM);
    expect_gone_and_logged();
    EXPECT_TRUE(present(std::string("/Library/Caches/") + cv::settings::AppIdentifier));
    EXPECT_FALSE(present("/tmp/ran"));
}

// A program of the bundle run as the given user, once it runs.
pid_t start_as(const std::string& program, uid_t uid) {
    return cv::test::spawn_as_user(cv::test::AsUser(uid, uid).without_groups(), {program, "60"});
}

// The self-removal stops what runs from the installed bundle, and only for the user it acts for:
// another user's Clearvane from the same bundle, and the user's own copy kept elsewhere, run on.
TEST_F(SelfRemoval, StopsOnlyTheActingUsersProgramsOfTheInstalledBundle) {
    const std::string program = "/Applications/Clearvane.app/Contents/MacOS/Clearvane";
    const pid_t jo = start_as(program, 501);
    const pid_t nobody = start_as(program, 65534);
    cv::test::BundleSpec kept;
    kept.strings = {{"CFBundleName", "Clearvane"}};
    kept.executable = cv::test::ExecutableSpec{"Clearvane", "/bin/sleep", ""};
    ASSERT_TRUE(cv::test::make_bundle("/Users/jo/Applications/Clearvane.app", kept).ok());
    const pid_t copy =
        start_as("/Users/jo/Applications/Clearvane.app/Contents/MacOS/Clearvane", 501);
    lib_funs_AppExtendDelete::fun_Set_HomeDirectory("/Users/jo");
    lib_funs_AppExtendDelete::fun_Set_ActingUser(501);
    lib_funs_AppExtendDelete::fun_UninstallMe();
    EXPECT_EQ(cv::test::end_signal(jo), SIGKILL);
    // -1: each still ran (end_signal stops it then).
    EXPECT_EQ(cv::test::end_signal(nobody), -1);
    EXPECT_EQ(cv::test::end_signal(copy), -1);
    EXPECT_EQ(cv::test::end_signal(app_), -1);
    EXPECT_EQ(cv::test::end_signal(helper_), SIGTERM);
    expect_gone_and_logged();
}

// A bundle named Clearvane.app anywhere but at /Applications/Clearvane.app is removed as any
// application is: the installed Clearvane, its helper and their programs stay.
TEST_F(SelfRemoval, ABundleOfThatNameElsewhereIsNotClearvane) {
    const std::vector<std::string> elsewhere = {
        "/Applications/Foo.app/Clearvane.app",
        "/Applications/Clearvane.app/Contents/Resources/Clearvane.app",
        "/Applications/Utilities/Clearvane.app",
        "/Users/jo/Applications/Clearvane.app",
        "/Applications/CLEARVANE.app",
    };
    int n = 0;
    for (const std::string& path : elsewhere) {
        SCOPED_TRACE(path);
        cv::test::BundleSpec bundle;
        bundle.strings = {{"CFBundleName", "Clearvane"},
                          {"CFBundleIdentifier", cv::settings::AppIdentifier}};
        ASSERT_TRUE(cv::test::make_bundle(path, bundle).ok());
        const std::string ran = "/tmp/ran-" + std::to_string(++n);
        lib_funs_AppExtendDelete::fun_AppExtendDelete(
            path, "Clearvane", cv::settings::AppIdentifier, "touch " + ran, false);
        EXPECT_FALSE(present(path));
        EXPECT_TRUE(present(ran)) << "removed as an ordinary application, command line and all";
        EXPECT_TRUE(cv::test::runs(app_, "/Applications/Clearvane.app/Contents/MacOS/Clearvane"));
        EXPECT_TRUE(present("/Applications/Clearvane.app/Contents/Info.plist"));
        EXPECT_TRUE(present(kHelperTool));
        EXPECT_TRUE(present(kHelperPlist));
    }
    EXPECT_EQ(cv::test::end_signal(helper_), -1);
    EXPECT_FALSE(cv::test::log_has("MSG KillSelf"));
}

using RootTrash = cv::test::WorldTest;

// Only what this removal put there goes, and without following a link inside it; the rest of
// root's Trash is other root processes' and earlier removals'.
TEST_F(RootTrash, DeletesOnlyTheRecordedEntriesWithoutFollowingLinks) {
    touch("/Users/jo/Documents/keep");
    touch("/private/var/root/.Trash/Old.app/Contents/x");
    ASSERT_TRUE(
        cv::test::make_symlink("/Users/jo/Documents", "/private/var/root/.Trash/Old.app/docs")
            .ok());
    touch("/private/var/root/.Trash/Other.app/Contents/x");
    touch("/private/var/root/keep");
    lib_funs_AppExtendDelete::fun_Set_RootTrashEntry("/private/var/root/.Trash/Old.app");
    // Never anything outside root's Trash, whatever was recorded.
    lib_funs_AppExtendDelete::fun_Set_RootTrashEntry("/private/var/root/keep");
    lib_funs_AppExtendDelete::fun_Set_RootTrashEntry("/private/var/root/.Trash/../keep");
    lib_funs_AppExtendDelete::fun_AllClean_RootTrash();
    EXPECT_FALSE(present("/private/var/root/.Trash/Old.app"));
    EXPECT_TRUE(present("/private/var/root/.Trash/Other.app/Contents/x"));
    EXPECT_TRUE(present("/private/var/root/keep"));
    EXPECT_TRUE(present("/Users/jo/Documents/keep"));
    // Forgotten once done: a second call deletes nothing more.
    touch("/private/var/root/.Trash/Old.app/again");
    lib_funs_AppExtendDelete::fun_AllClean_RootTrash();
    EXPECT_TRUE(present("/private/var/root/.Trash/Old.app/again"));
}

} // namespace
