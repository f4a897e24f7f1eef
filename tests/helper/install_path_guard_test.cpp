#include "shared/install_path_guard.h"

#include <string>

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* path;
    bool allowed;
};

TEST(InstallPathGuard, FollowsTheApplicationFolders) {
    const Case cases[] = {
        {"/Applications/Foo.app", true},
        {"/applications/Foo.app", true},
        {"/Applications/Utilities/Foo.app", true},
        {"/Users/jo/Applications/Foo.app", true},
        {"/Users/jo/Desktop/Foo.app", true},
        {"/Library/PreferencePanes/Foo.prefPane", true},
        {"/Users/jo/Downloads/Foo.app", false},
        {"/Applications/A/B/Foo.app", false},
        {"/Foo.app", false},
        {"/", false},
        {"/opt/Autodesk/x/y/z", true},
        {"/Users/jo/Adobe Creative Cloud", true},
        {"/Users/jo/Library/Foo.app", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cv::is_allowed_install_path(c.path), c.allowed) << c.path;
    }
}

TEST(InstallPathGuard, PlainPathsOnly) {
    const Case cases[] = {
        {"/Applications/Foo.app", true},
        {"/Applications/../etc", false},
        {"/Applications/./Foo.app", false},
        {"/Applications//Foo.app", false},
        {"/Applications/Foo.app/", false},
        {"Applications/Foo.app", false},
        {"", false},
        {"/", false},
        {"/Applications/..Foo.app", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cv::is_plain_absolute_path(c.path), c.allowed) << c.path;
    }
    EXPECT_FALSE(cv::is_plain_absolute_path(std::string("/Applications/F\0o.app", 21)));
}

TEST(InstallPathGuard, AnotherUsersHome) {
    const Case cases[] = {
        {"/Users/amy/Desktop/Foo.app", true},  {"/users/AMY/Applications/Foo.app", true},
        {"/Users/jody/Desktop/Foo.app", true}, {"/private/var/root/Desktop/Foo.app", true},
        {"/Users/jo/Desktop/Foo.app", false},  {"/Users/jo", false},
        {"/Applications/Foo.app", false},      {"/Users", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cv::is_in_another_home(c.path, "/Users/jo"), c.allowed) << c.path;
    }
    EXPECT_FALSE(cv::is_in_another_home("/private/var/root/Desktop/Foo.app", "/private/var/root"));
}

} // namespace
