// The removal executor in user mode, as the application runs it after the helper: only the
// sweeps, against the user's own home folder.
#include "shared/lib_funs_AppExtendDelete.h"
#include "tests/support/world_helpers.h"

#include <gtest/gtest.h>

namespace {

using cv::lib_funs_AppExtendDelete;
using cv::test::present;
using cv::test::touch;

using ExecutorUserMode = cv::test::WorldTest;

TEST_F(ExecutorUserMode, SweepsTheHomeFolderAndNeverDeletesEmptiesOrRuns) {
    cv::test::BundleSpec bundle_spec;
    bundle_spec.strings = {{"CFBundleName", "Foo"}};
    ASSERT_TRUE(cv::test::make_bundle("/Applications/Foo.app", bundle_spec).ok());
    touch("/Users/jo/.Trash/older");
    touch("/Users/jo/Library/Application Support/Foo/data");
    touch("/Users/jo/Library/Caches/com.example.foo/c");
    touch("/Users/jo/Library/Saved Application State/com.example.foo.savedState");
    touch("/Users/jo/Library/Preferences/com.example.foo.plist");
    cv::test::write_job("/Users/jo/Library/LaunchAgents/com.example.foo.agent.plist",
                        {"/Applications/Foo.app/Contents/MacOS/agent", std::nullopt, true});

    lib_funs_AppExtendDelete::fun_AppExtendDelete("/Applications/Foo.app", "Foo", "com.example.foo",
                                                  "touch /tmp/ran", true);
    lib_funs_AppExtendDelete::fun_AppExtendDelete_LastAll(
        "/Applications/Foo.app", "Foo", "com.example.foo", "touch /tmp/ran", true);

    EXPECT_TRUE(present("/Applications/Foo.app/Contents/Info.plist"));
    EXPECT_TRUE(present("/Users/jo/.Trash/older"));
    EXPECT_FALSE(present("/tmp/ran"));
    for (const char* name : {"Foo", "com.example.foo", "com.example.foo.savedState",
                             "com.example.foo.plist", "com.example.foo.agent.plist"}) {
        EXPECT_TRUE(present(std::string("/Users/jo/.Trash/") + name)) << name;
    }
    EXPECT_FALSE(present("/Users/jo/Library/Caches/com.example.foo"));
    EXPECT_TRUE(present("/Users/jo/Library/Caches"));
}

TEST_F(ExecutorUserMode, ALaunchAgentCraftedAgainstTheReaderIsSkippedAndTheRemovalGoesOn) {
    cv::test::BundleSpec bundle_spec;
    bundle_spec.strings = {{"CFBundleName", "Foo"}};
    ASSERT_TRUE(cv::test::make_bundle("/Applications/Foo.app", bundle_spec).ok());
    const std::string crafted = "/Users/jo/Library/LaunchAgents/com.example.nul.plist";
    ASSERT_TRUE(cv::test::write_file(
                    crafted, cv::test::nul_keyed_job("/Applications/Foo.app/Contents/MacOS/agent"))
                    .ok());
    cv::test::write_job("/Users/jo/Library/LaunchAgents/com.example.foo.agent.plist",
                        {"/Applications/Foo.app/Contents/MacOS/agent", std::nullopt, true});
    touch("/Users/jo/Library/Caches/com.example.foo/c");

    // In this process: reading the crafted file must not end it.
    lib_funs_AppExtendDelete::fun_AppExtendDelete("/Applications/Foo.app", "Foo", "com.example.foo",
                                                  std::nullopt, true);

    EXPECT_TRUE(present(crafted));
    EXPECT_TRUE(present("/Users/jo/.Trash/com.example.foo.agent.plist"));
    EXPECT_TRUE(present("/Users/jo/.Trash/com.example.foo"));
    EXPECT_TRUE(cv::test::log_shows(
        "MSG launch job skipped: not a property list this reader accepts: " + crafted));
}

} // namespace
