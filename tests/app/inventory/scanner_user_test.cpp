// The scan as the world's user: the user's own roots, and roots the user cannot read.
#include "app/inventory/main_controller.h"
#include "platform/fs/fs.h"
#include "tests/support/world.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace cv {
namespace {

// Builds small application bundles under the world's shared and per-user roots, runs the scan on
// them and compares the names it returns. app() fills in the bundle name under test and one fixed
// identifier. scan_names() starts a fresh controller for each scan, so the second scan, made after
// permissions are withdrawn, inherits no records from the first.
test::BundleSpec app(const std::string& name) {
    test::BundleSpec bundle_spec;
    bundle_spec.strings = {{"CFBundleName", name}, {"CFBundleIdentifier", "com.example.app"}};
    return bundle_spec;
}

std::vector<std::string> scan_names() {
    Form_Pelm_Controller controller;
    controller.fun_GetInstalledApps(false, "");
    std::vector<std::string> out;
    for (const AppRecord& r : controller.mpu_array_TargetInstalledAppInfo) {
        out.push_back(r->mpu_str_Name());
    }
    return out;
}

using ScannerAsUser = cv::test::WorldTest;

TEST_F(ScannerAsUser, HomeRootsAreTheUsersAndUnreadableRootsAreSkipped) {
    // Root ignores permission bits, so under uid 0 the chmod calls below would hide nothing.
    ASSERT_NE(geteuid(), 0u);
    const std::string home = fs::home_directory();
    ASSERT_EQ(home, "/Users/jo");
    ASSERT_TRUE(test::make_bundle("/Applications/Shared.app", app("Shared")).ok());
    ASSERT_TRUE(test::make_bundle(home + "/Applications/Mine.app", app("Mine")).ok());
    ASSERT_TRUE(test::make_bundle(home + "/Desktop/Desk.app", app("Desk")).ok());
    ASSERT_TRUE(test::make_bundle(home + "/Library/PreferencePanes/P.prefPane", app("Pane")).ok());
    // Names come back sorted, not in the order the bundles were made.
    EXPECT_EQ(scan_names(), (std::vector<std::string>{"Desk", "Mine", "Pane", "Shared"}));

    ASSERT_EQ(chmod((home + "/Applications").c_str(), 0), 0);
    // Only Contents is closed, so Desk.app is still found on the Desktop but its name reads as
    // "N/A"; Mine disappears because its whole root is closed.
    ASSERT_EQ(chmod((home + "/Desktop/Desk.app/Contents").c_str(), 0), 0);
    // An unreadable bundle is still listed, with nothing read from it.
    EXPECT_EQ(scan_names(), (std::vector<std::string>{"N/A", "Pane", "Shared"}));
}

} // namespace
} // namespace cv
