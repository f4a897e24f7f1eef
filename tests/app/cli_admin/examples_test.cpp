// The example management scripts of docs/examples, run as root the way their systems run them,
// against a machine with applications and leftovers: what the disk holds afterwards.
#include "tests/support/world_agent.h"
#include "tests/support/world_helpers.h"

#include <string>

#include <gtest/gtest.h>

namespace {

using cv::test::present;
using cv::test::touch;

// The trailing space matters: run_script appends further NAME=value words here, and env reads them
// up to /bin/bash.
const std::string kEnv =
    "env CLEARVANE_CLI=/Applications/Clearvane.app/Contents/MacOS/clearvane-cli "
    "CLEARVANE_LOG=/private/var/log/clearvane-example.log ";

// The arguments are pasted into a shell command, so the caller does the quoting: a list in single
// quotes reaches the script as one argument, without them as several. Extra assignments in env
// must end with a space.
int run_script(const std::string& script, const std::string& args, const std::string& env = "") {
    return cv::test::run_command(kEnv + env + "/bin/bash " + EXAMPLES + "/" + script + " " + args +
                                 " </dev/null")
        .status;
}

// Foo and Bar are there to be removed, each with one leftover in jo's home; Keep and its cache
// show that nothing unnamed is taken.
class Examples : public cv::test::WorldTest {
protected:
    void SetUp() override {
        cv::test::agent::set_answer("grant");
        ASSERT_TRUE(cv::test::make_app("/Applications/Foo.app", "Foo", "com.example.foo").ok());
        ASSERT_TRUE(cv::test::make_app("/Applications/Bar.app", "Bar", "com.example.bar").ok());
        ASSERT_TRUE(cv::test::make_app("/Applications/Keep.app", "Keep", "com.example.keep").ok());
        touch("/Users/jo/Library/Caches/com.example.foo/c");
        touch("/Users/jo/Library/Preferences/com.example.bar.plist");
        touch("/Users/jo/Library/Caches/com.example.keep/c");
        // This comes after every touch, so that all the leftovers belong to jo as they would on a
        // real machine.
        ASSERT_EQ(std::system("chown -R jo:staff /Users/jo/Library"), 0);
    }
};

TEST_F(Examples, TheJamfPolicyRemovesWhatItNamesIsANoOpAgainAndFailsWhenItCannotChoose) {
    // Jamf passes the mount point, the computer name and the user name as the first three
    // parameters; the policy's own list comes fourth, as one argument.
    EXPECT_EQ(run_script("jamf-remove.sh", "/ mac jo 'com.example.foo com.example.bar'"), 0);
    for (const char* gone : {"/Applications/Foo.app", "/Applications/Bar.app",
                             "/Users/jo/Library/Caches/com.example.foo",
                             "/Users/jo/Library/Preferences/com.example.bar.plist"}) {
        EXPECT_FALSE(present(gone)) << gone;
    }
    EXPECT_TRUE(present("/Applications/Keep.app/Contents/Info.plist"));
    EXPECT_TRUE(present("/Users/jo/Library/Caches/com.example.keep/c"));

    // The policy runs again on a machine where it already ran.
    EXPECT_EQ(run_script("jamf-remove.sh", "/ mac jo 'com.example.foo com.example.bar'"), 0);
    // An empty list is an error with its own status, unlike a list whose applications are already
    // gone, which gives 0.
    EXPECT_EQ(run_script("jamf-remove.sh", "/ mac jo ''"), 2);

    // Two copies of one identifier: the policy cannot choose, fails, and changes nothing.
    ASSERT_TRUE(cv::test::make_app("/Applications/Old/Keep.app", "Keep", "com.example.keep").ok());
    EXPECT_EQ(run_script("jamf-remove.sh", "/ mac jo com.example.keep"), 1);
    EXPECT_TRUE(present("/Applications/Keep.app/Contents/Info.plist"));
    EXPECT_TRUE(present("/Applications/Old/Keep.app/Contents/Info.plist"));
    // The leftovers stay as well, since the policy stops before sweeping for an identifier it
    // cannot resolve.
    EXPECT_TRUE(present("/Users/jo/Library/Caches/com.example.keep/c"));
}

TEST_F(Examples, MunkisInstallcheckAndUninstallScriptFollowTheDisk) {
    const std::string foo = "CLEARVANE_BUNDLE_ID=com.example.foo ";
    // Munki takes 0 from an installcheck script to mean that an install is needed, so the status
    // runs opposite to the usual reading: 1 while Foo is present, 0 once it is gone.
    EXPECT_EQ(run_script("munki-installcheck.sh", "", foo), 1) << "installed";
    EXPECT_EQ(run_script("munki-uninstall.sh", "", foo), 0);
    EXPECT_FALSE(present("/Applications/Foo.app"));
    EXPECT_FALSE(present("/Users/jo/Library/Caches/com.example.foo"));
    EXPECT_TRUE(present("/Applications/Bar.app/Contents/Info.plist"));
    EXPECT_EQ(run_script("munki-installcheck.sh", "", foo), 0) << "not installed";
    EXPECT_EQ(run_script("munki-uninstall.sh", "", foo), 0) << "already gone";
}

TEST_F(Examples, TheShellLoopRemovesEachAndExitsWithTheFirstFailure) {
    ASSERT_TRUE(cv::test::make_app("/Applications/Old/Keep.app", "Keep", "com.example.keep").ok());
    // The ambiguous Keep stands in the middle on purpose. Foo goes, Keep fails with 19, and Bar
    // still goes, so the loop carries on after a failure and Bar's success does not overwrite the
    // 19.
    EXPECT_EQ(run_script("remove-each.sh", "com.example.foo com.example.keep com.example.bar"), 19);
    EXPECT_FALSE(present("/Applications/Foo.app"));
    EXPECT_FALSE(present("/Applications/Bar.app"));
    EXPECT_FALSE(present("/Users/jo/Library/Preferences/com.example.bar.plist"));
    EXPECT_TRUE(present("/Applications/Keep.app/Contents/Info.plist"));
    EXPECT_TRUE(present("/Applications/Old/Keep.app/Contents/Info.plist"));
    // Both are already gone by now, and an absent application does not count as a failure.
    EXPECT_EQ(run_script("remove-each.sh", "com.example.foo com.example.bar"), 0);
}

} // namespace
