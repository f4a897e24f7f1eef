/*
 * Tests one application record, first as a set of fields reached by accessor or by key string,
 * then as the outcome of a scan whose icons and date come from a bundle on disk. The plain tests
 * need no files. The others share a fixture that builds a small bundle in a scratch folder,
 * describes it in a Scanned value and passes that to the record's constructor, so expected paths
 * and dates refer to that same bundle.
 */
#include "app/inventory/lib_TargetInstalledAppInfo.h"
#include "app/lib_funs_util.h"
#include "tests/support/scratch.h"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace cv {
namespace {

TEST(Record, FreshRecordHoldsTheDefaults) {
    const lib_TargetInstalledAppInfo r;
    for (std::string_view key : lib_TargetInstalledAppInfo::keys()) {
        const auto value = r.valueForKey(key);
        SCOPED_TRACE(std::string(key));
        // Tested ahead of the general string case, because this text starts empty and not as
        // "N/A". In each branch std::get also checks the type, as it throws when the variant holds
        // another one.
        if (key == "mpu_str_ExactSize") {
            EXPECT_EQ(std::get<std::string>(value), "");
        } else if (key == "mpu_ull_Size") {
            EXPECT_EQ(std::get<std::uint64_t>(value), 0u);
        } else if (key.starts_with("mpu_image_")) {
            EXPECT_EQ(std::get<Image>(value), nullptr);
        } else {
            EXPECT_EQ(std::get<std::string>(value), "N/A");
        }
    }
}

// Pins the first, third, tenth and last key, so a field inserted or moved among them shows up
// here.
TEST(Record, KeysAreTheThirteenFieldsInDeclarationOrder) {
    const auto keys = lib_TargetInstalledAppInfo::keys();
    EXPECT_EQ(keys.front(), "mpu_image_Icons");
    EXPECT_EQ(keys[2], "mpu_str_Name");
    EXPECT_EQ(keys[9], "mpu_ull_Size");
    EXPECT_EQ(keys.back(), "mpu_str_Version");
}

TEST(Record, KeyValueAccessReachesTheSameFieldsAsTheAccessors) {
    lib_TargetInstalledAppInfo r;
    EXPECT_TRUE(r.setValueForKey("mpu_str_Name", std::string("Foo")));
    // The value is spelled as a 64-bit unsigned integer because the type must match the field: the
    // string offered for this same key below is refused.
    EXPECT_TRUE(r.setValueForKey("mpu_ull_Size", std::uint64_t{42}));
    EXPECT_EQ(r.mpu_str_Name(), "Foo");
    EXPECT_EQ(r.mpu_ull_Size(), 42u);
    r.setMpu_str_Version("2.1");
    EXPECT_EQ(std::get<std::string>(r.valueForKey("mpu_str_Version")), "2.1");

    // Wrong type or unknown key: nothing changes.
    EXPECT_FALSE(r.setValueForKey("mpu_ull_Size", std::string("big")));
    EXPECT_FALSE(r.setValueForKey("mpu_str_Nope", std::string("x")));
    EXPECT_EQ(r.mpu_ull_Size(), 42u);
    // Reading an unknown key gives the empty alternative and does not throw.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(r.valueForKey("mpu_str_Nope")));
}

// What the scan leaves for later (the icons, the date) reads as if it had been made by the scan:
// from the bundle as it is, at the path the scan found it at, unless a setter replaced it.
class DeferredFields : public ::testing::Test {
protected:
    void SetUp() override {
        bundle_ = dir_ / "A.app";
        ASSERT_EQ(mkdir(bundle_.c_str(), 0755), 0);
        ASSERT_EQ(mkdir((bundle_ + "/Contents").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((bundle_ + "/Contents/Resources").c_str(), 0755), 0);
        std::ofstream(bundle_ + "/Contents/Resources/Icon.icns") << "icon";
        // A folder with an icon's name, for the case where the path exists but is no regular file.
        ASSERT_EQ(mkdir((bundle_ + "/Contents/Resources/Folder.icns").c_str(), 0755), 0);
        // A date no clock of the test run gives.
        const struct timespec times[2] = {{1678007222, 0}, {1678007222, 0}};
        // Comes last, since creating Contents inside the bundle updates the bundle folder's own
        // modification time.
        ASSERT_EQ(utimensat(AT_FDCWD, bundle_.c_str(), times, 0), 0);
    }

    // Leaves modified unset, so the date has to come from the path unless a test fills it in or
    // clears modified_from_path.
    lib_TargetInstalledAppInfo::Scanned scanned(std::string resource = "") const {
        lib_TargetInstalledAppInfo::Scanned s;
        s.install_path = bundle_;
        s.file_icon = true;
        s.large_icon_resource = std::move(resource);
        s.modified_from_path = true;
        return s;
    }
    static std::string date(std::time_t when) {
        return lib_funs_util::fun_Date_dateToStr(std::chrono::system_clock::from_time_t(when));
    }
    // Maps a null image to "none", so a missing icon can be compared as text without dereferencing
    // it.
    static std::string image_path(const Image& image) { return image ? image->path : "none"; }

    const cv::test::ScratchDir dir_{"record"};
    std::string bundle_;
};

TEST_F(DeferredFields, LargeIconIsTheNamedRegularFile) {
    const struct {
        const char* resource;
        const char* expected; // below the bundle, or none
    } cases[] = {{"Icon.icns", "/Contents/Resources/Icon.icns"},
                 {"Missing.icns", nullptr},
                 {"Folder.icns", nullptr},
                 {"", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.resource);
        const lib_TargetInstalledAppInfo r(scanned(c.resource));
        const Image large = r.mpu_image_LargeIcons();
        EXPECT_EQ(image_path(large), c.expected ? bundle_ + c.expected : "none");
        if (large) {
            EXPECT_EQ(large->kind, ImageRef::Kind::ImageFile);
        }
        // Made once: every reader shares the same image.
        EXPECT_EQ(r.mpu_image_LargeIcons(), large);
        // The file icon does not depend on the resource name, so it is expected in all four cases,
        // even where the large icon is null.
        const Image icon = r.mpu_image_Icons();
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(*icon, (ImageRef{ImageRef::Kind::FileIcon, bundle_}));
        EXPECT_EQ(r.mpu_image_Icons(), icon);
    }
}

TEST_F(DeferredFields, DateIsTheBundlesOwnOrTheScansOrNone) {
    auto from_path = scanned();
    EXPECT_EQ(lib_TargetInstalledAppInfo(std::move(from_path)).mpu_str_InstalledTime(),
              date(1678007222));

    auto known = scanned();
    // The scan's own date wins: the bundle on disk still carries 1678007222, yet 951782400 is
    // shown.
    known.modified = std::chrono::system_clock::from_time_t(951782400);
    EXPECT_EQ(lib_TargetInstalledAppInfo(std::move(known)).mpu_str_InstalledTime(),
              date(951782400));

    auto gone = scanned();
    gone.install_path = dir_ / "Gone.app";
    EXPECT_EQ(lib_TargetInstalledAppInfo(std::move(gone)).mpu_str_InstalledTime(), "N/A");

    auto unread = scanned();
    // The bundle exists and has a date, but with this flag off and no scanned date it is not
    // consulted.
    unread.modified_from_path = false;
    EXPECT_EQ(lib_TargetInstalledAppInfo(std::move(unread)).mpu_str_InstalledTime(), "N/A");
}

TEST_F(DeferredFields, ANewPathOrValueReplacesNothingTheScanFoundAtTheOldPath) {
    lib_TargetInstalledAppInfo moved(scanned("Icon.icns"));
    // Changed before any deferred field is read, so a lookup that used the current path would go
    // to Elsewhere.app and fail the checks below.
    moved.setMpu_str_InstallPath(dir_ / "Elsewhere.app");
    EXPECT_EQ(image_path(moved.mpu_image_LargeIcons()), bundle_ + "/Contents/Resources/Icon.icns");
    EXPECT_EQ(image_path(moved.mpu_image_Icons()), bundle_);
    EXPECT_EQ(moved.mpu_str_InstalledTime(), date(1678007222));
    EXPECT_EQ(moved.mpu_str_InstallPath(), dir_ / "Elsewhere.app");

    lib_TargetInstalledAppInfo replaced(scanned("Icon.icns"));
    // Null counts as a replacement too: the getter must not fall back to Icon.icns, which exists
    // in the bundle.
    replaced.setMpu_image_LargeIcons(nullptr);
    replaced.setMpu_image_Icons(make_image(ImageRef::Kind::Resource, "X"));
    replaced.setMpu_str_InstalledTime("today");
    EXPECT_EQ(replaced.mpu_image_LargeIcons(), nullptr);
    EXPECT_EQ(image_path(replaced.mpu_image_Icons()), "X");
    EXPECT_EQ(replaced.mpu_str_InstalledTime(), "today");
}

} // namespace
} // namespace cv
