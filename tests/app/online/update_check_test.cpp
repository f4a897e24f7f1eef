// The update check against the world's vendor web service.
#include "app/online/RUC_funs.h"
#include "tests/support/vendor_web.h"
#include "tests/support/world.h"

#include <filesystem>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
namespace web = cv::test::web;

// Serves a version list from the world's web root, lets fun_pro_GetNewInfo download it into the
// application's Contents folder, then asks fun_Pro_IsNeedUpdate to compare it with the bundle's
// own version. The two calls share only the file at kLocal, so the download has to come first. One
// test varies the two versions and the shape of the list; the other makes the download fail while
// an older list is in place.
const std::string kBundle = "/Applications/Clearvane.app";
const std::string kLocal = kBundle + "/Contents/new_info.txt";
const fs::path kServed = web::kWww / "tern_default_update_rw/new_info.txt";

// Each version becomes one dict in the array, with an extra integer key beside it; an empty list
// gives a valid plist with an empty array.
std::string version_file(std::initializer_list<std::string> versions) {
    std::string dicts;
    for (const std::string& v : versions) {
        dicts += "<dict><key>version</key><string>" + v + "</string><key>x</key><integer>1" +
                 "</integer></dict>";
    }
    return R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><array>)" + dicts +
           "</array></plist>";
}

class UpdateCheck : public cv::test::WorldTest {
protected:
    // Clears the server rules so that a connection closed for one test does not fail the next.
    void TearDown() override { web::control("{}\n"); }

    // Without a version the key is left out entirely, which differs from an empty string.
    static void app_version(const std::optional<std::string>& version) {
        cv::test::BundleSpec bundle_spec;
        bundle_spec.strings = {{"CFBundleName", "Clearvane"}};
        if (version) {
            bundle_spec.strings.emplace_back("CFBundleShortVersionString", *version);
        }
        ASSERT_TRUE(cv::test::make_bundle(kBundle, bundle_spec).ok());
    }
};

TEST_F(UpdateCheck, Decision) {
    struct Case {
        std::optional<std::string> app;
        std::string served;
        bool update;
    };
    // An update needs exactly one dict with a string version that differs from the application's,
    // ignoring case: 5.1b equals 5.1B, while two entries, an integer version or a missing
    // application version all give false.
    const Case cases[] = {
        {"5.1.2", version_file({"5.1.2"}), false},
        {"5.1.2", version_file({"5.1.3"}), true},
        {"5.2", version_file({"5.1.9"}), true}, // any difference, either direction
        {"5.1b", version_file({"5.1B"}), false},
        {"5.1.2", version_file({"5.1.3", "5.1.4"}), false},
        {"5.1.2", version_file({}), false},
        {std::nullopt, version_file({"5.1.3"}), false},
        {"5.1.2",
         "<plist version=\"1.0\"><dict><key>version</key><string>9</string></dict></plist>", false},
        {"5.1.2", "<plist version=\"1.0\"><array><string>9</string></array></plist>", false},
        {"5.1.2",
         "<plist version=\"1.0\"><array><dict><key>version</key><integer>9</integer>"
         "</dict></array></plist>",
         false},
        {"5.1.2", "not a property list", false},
    };
    for (const Case& c : cases) {
        app_version(c.app);
        web::put(kServed, c.served);
        // True is expected even for text that is not a plist, so this result says nothing about
        // whether the answer is usable.
        EXPECT_TRUE(cv::RUC_funs::fun_pro_GetNewInfo(kBundle));
        EXPECT_EQ(cv::RUC_funs::fun_Pro_IsNeedUpdate(kBundle), c.update)
            << c.app.value_or("(none)") << " vs " << c.served;
    }
}

// A failed download never revives the answer of an earlier start.
TEST_F(UpdateCheck, StaleFileIsDeletedBeforeTheDownload) {
    app_version("5.1.2");
    // 9.9 differs from 5.1.2, so this file would report an update if it outlived the failed
    // download.
    web::put(kLocal, version_file({"9.9"}));
    web::control(R"({"/tern_default_update_rw/new_info.txt": {"close": true}})");
    EXPECT_TRUE(cv::RUC_funs::fun_pro_GetNewInfo(kBundle));
    EXPECT_FALSE(fs::exists(kLocal));
    EXPECT_FALSE(cv::RUC_funs::fun_Pro_IsNeedUpdate(kBundle));
}

} // namespace
