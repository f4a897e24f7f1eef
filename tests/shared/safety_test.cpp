// The path rules of every removal step, without a world: they look at texts only.
#include "shared/safety.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* path;
    bool protected_folder;
};

// The guard judges against the homes it is given, never against one it looks up itself.
TEST(ProtectedFolders, JudgeTheGivenHomesAndTheFixedFolders) {
    const std::vector<std::string> homes = {"/private/var/root", "/home/amy"};
    const Case cases[] = {
        {"/", true},
        {"/Applications", true},
        {"/Applications/Foo.app", false},
        {"/Applications/Utilities", true},
        {"/library/caches", true},
        {"/Library/Caches/com.example.foo", false},
        {"/Library/Application Support/Foo", false},
        {"/System/Library/Fonts", true},
        {"/usr/lib/x", true},
        {"/Users/jo", true},
        {"/Users/jo/Library/Preferences", true},
        {"/Users/jo/Library/Preferences/com.example.foo.plist", false},
        {"/Users/bob/Documents", true},
        {"/Users/Shared/Foo", false},
        {"/home/amy", true},
        {"/home/amy/Library/Caches", true},
        {"/home/amy/Library/Caches/com.example.foo", false},
        {"/home/ben/Library/Caches", false}, // no home the removal acts for
        {"/private/var/root/Library/Caches", true},
        {"/private/var/folders/vd/ab", false},
        {"/private/var/folders/vd", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cv::is_protected_folder(c.path, homes), c.protected_folder) << c.path;
    }
    EXPECT_FALSE(cv::is_protected_folder("/home/amy/Library/Caches", {}));
    EXPECT_FALSE(cv::is_protected_folder("/x/y", {"/"}));
}

// Apple's own applications live in the operating system's trees; names that merely begin alike
// do not.
TEST(OperatingSystemTrees, NameTheTreeAPathLiesIn) {
    const std::pair<const char*, const char*> cases[] = {
        {"/System/Applications/Chess.app", "/System"},
        {"/System/Applications/Utilities/Terminal.app", "/System"},
        {"/system/applications/chess.app", "/System"},
        {"/System", "/System"},
        {"/usr/local/Applications/Foo.app", "/usr"},
        {"/private/etc/x", "/private/etc"},
        {"/Systems/Applications/Foo.app", nullptr},
        {"/Applications/System.app", nullptr},
        {"/Users/jo/System/Foo.app", nullptr},
        {"/private/var/x", nullptr},
    };
    for (const auto& [path, tree] : cases) {
        const auto got = cv::operating_system_tree(path);
        EXPECT_EQ(got ? std::string(*got) : std::string(), tree ? tree : "") << path;
    }
}

TEST(PathRules, SingleNamesAndBundleIdentifiers) {
    for (const char* name : {"Foo", "Foo.app", "..Foo", "a b"}) {
        EXPECT_TRUE(cv::is_single_name(name)) << name;
    }
    for (const std::string& name : {std::string(""), std::string("."), std::string(".."),
                                    std::string("a/b"), std::string("a\0b", 3)}) {
        EXPECT_FALSE(cv::is_single_name(name)) << name;
    }
    for (const char* id : {"com.example.foo", "org.x-y_z.a1"}) {
        EXPECT_TRUE(cv::is_bundle_identifier(id)) << id;
    }
    for (const char* id : {"com", "com.", ".com.x", "com..x", "com.*", "com.x/..", "N/A"}) {
        EXPECT_FALSE(cv::is_bundle_identifier(id)) << id;
    }
}

} // namespace
