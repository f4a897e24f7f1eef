/*
 * Checks four path rules that decide what root may remove, each through a table of paths. The
 * first three tests work on the text of a path alone: the folders that are allowed, the plain
 * spelling of an absolute path, and whether a path lies in the home of somebody other than the
 * given user. The last one passes a resolved path together with the owners of its folder and of
 * the item, and expects either no refusal or a reason holding a known phrase. No test touches the
 * disk, so none of the paths has to exist.
 */
#include "shared/install_path_guard.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace {

// One row for the three tests with a yes or no answer. The field allowed is simply the expected
// return value, so in AnotherUsersHome true means that the path is in another home, not that it is
// permitted.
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

// Dots are judged by whole components: /Applications/../etc fails, while ..Foo.app passes because
// it is a name that merely begins with two dots.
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
    // The explicit length of 21 keeps the text after the NUL. Without it the string would end at
    // /Applications/F and the row would test an ordinary path.
    EXPECT_FALSE(cv::is_plain_absolute_path(std::string("/Applications/F\0o.app", 21)));
}

// /Users/jody begins with the same letters as /Users/jo, so a bare prefix comparison would take it
// for the user's own home. The comparison has to end at a component.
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
    // Root's home counts as another home for jo, as the table shows, but not when it is itself the
    // home passed in.
    EXPECT_FALSE(cv::is_in_another_home("/private/var/root/Desktop/Foo.app", "/private/var/root"));
}

// Owners are given as data in place of a lookup. An empty optional stands for an owner that could
// not be determined.
struct PlaceCase {
    const char* path; // resolved
    std::optional<uid_t> folder_owner;
    std::optional<uid_t> item_owner;
    const char* refusal; // a part of the reason; "" when root may remove it
};

// In the accepted rows the folder belongs to root or jo. An item without an owner is accepted on
// jo's desktop, but a folder without one is refused as another user's.
TEST(InstallPathGuard, JudgesTheRealPlaceAndItsOwners) {
    constexpr uid_t jo = 501;
    constexpr uid_t amy = 502;
    const PlaceCase cases[] = {
        {"/Applications/Foo.app", 0, 0, ""},
        {"/applications/Foo.app", 0, jo, ""},
        {"/Applications/Utilities/Foo.app", 0, 0, ""},
        {"/Applications/Foo Suite/Foo.app", jo, jo, ""},
        {"/Applications/Utilities/Adobe Creative Cloud/ACC/Creative Cloud.app", 0, 0, ""},
        {"/Applications/Autodesk/maya2024/Maya.app", 0, 0, ""},
        {"/opt/Autodesk/flame/2024/Flame.app", 0, 0, ""},
        {"/Library/PreferencePanes/Foo.prefPane", 0, 0, ""},
        {"/Users/jo/Applications/Foo.app", jo, jo, ""},
        {"/Users/jo/Desktop/Foo.app", jo, jo, ""},
        {"/Users/jo/Library/PreferencePanes/Foo.prefPane", jo, jo, ""},
        {"/Users/jo/Desktop/Gone.app", jo, std::nullopt, ""},
        // Named like application folders, but elsewhere.
        {"/private/tmp/Applications/OtherTool.app", amy, amy, "not in a folder applications"},
        {"/private/var/tmp/Applications/Foo.app", 0, 0, "not in a folder applications"},
        {"/tmp/Desktop/Foo.app", 0, 0, "not in a folder applications"},
        {"/Users/amy/Desktop/Foo.app", amy, amy, "not in a folder applications"},
        {"/Users/jo/Downloads/Applications/Foo.app", jo, jo, "not in a folder applications"},
        {"/Applications/A/B/Foo.app", 0, 0, "not in a folder applications"},
        {"/Foo.app", 0, 0, "not in a folder applications"},
        {"/Library/Application Support/Adobe Creative Cloud/x", 0, 0,
         "not in a folder applications"},
        // The right place, the wrong owner.
        {"/Applications/Amy's Tools/Foo.app", amy, amy, "in a folder of another user"},
        {"/Applications/OtherTool.app", 0, amy, "belongs to another user"},
        {"/Applications/Missing Folder/Foo.app", std::nullopt, std::nullopt,
         "in a folder of another user"},
    };
    for (const auto& c : cases) {
        const auto why =
            cv::install_place_refusal({c.path, c.folder_owner, c.item_owner}, jo, "/Users/jo");
        // An accepted row needs its own branch, since find with an empty text matches at position
        // 0 of any reason and would hide a refusal.
        if (std::string(c.refusal).empty()) {
            EXPECT_FALSE(why.has_value()) << c.path << ": " << why.value_or("");
        } else {
            // The next line dereferences why, so a missing reason has to end the test here.
            ASSERT_TRUE(why.has_value()) << c.path;
            EXPECT_NE(why->find(c.refusal), std::string::npos) << c.path << ": " << *why;
        }
    }
}

} // namespace
