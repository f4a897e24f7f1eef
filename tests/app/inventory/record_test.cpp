#include "app/inventory/lib_TargetInstalledAppInfo.h"

#include <gtest/gtest.h>

namespace cv {
namespace {

TEST(Record, FreshRecordHoldsTheDefaults) {
    const lib_TargetInstalledAppInfo r;
    for (std::string_view key : lib_TargetInstalledAppInfo::keys()) {
        const auto value = r.valueForKey(key);
        SCOPED_TRACE(std::string(key));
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
    EXPECT_TRUE(r.setValueForKey("mpu_ull_Size", std::uint64_t{42}));
    EXPECT_EQ(r.mpu_str_Name(), "Foo");
    EXPECT_EQ(r.mpu_ull_Size(), 42u);
    r.setMpu_str_Version("2.1");
    EXPECT_EQ(std::get<std::string>(r.valueForKey("mpu_str_Version")), "2.1");

    // Wrong type or unknown key: nothing changes.
    EXPECT_FALSE(r.setValueForKey("mpu_ull_Size", std::string("big")));
    EXPECT_FALSE(r.setValueForKey("mpu_str_Nope", std::string("x")));
    EXPECT_EQ(r.mpu_ull_Size(), 42u);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(r.valueForKey("mpu_str_Nope")));
}

} // namespace
} // namespace cv
