// Real removals in a world (built once as the user's world, once as root's: CV_ROOT_WORLD) holding
// the fixture's applications and their leftovers side by side: what the listing shows is what the
// removal takes, on disk, and nothing of anyone else's.
#include "shared/lib_funs_AppExtendDelete.h"
#include "tests/support/leftover_fixture.h"
#include "tests/support/world_helpers.h"

#include <set>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using cv::lib_funs_AppExtendDelete;
using cv::test::present;

// Every item of the fixture, with the application it belongs to ("" for those left alone).
std::vector<std::pair<std::string, std::string>> all_items(const cv::test::LeftoverFixture& f) {
    std::vector<std::pair<std::string, std::string>> items;
    for (const auto& app : f.apps) {
        for (const auto& item : app.leftovers) {
            items.emplace_back(item.path, app.name);
        }
    }
    for (const auto& item : f.left_alone) {
        items.emplace_back(item.path, "");
    }
    return items;
}

std::set<std::string> listed_paths(const cv::test::LeftoverApp& app) {
    std::set<std::string> paths;
    for (const auto& f : lib_funs_AppExtendDelete::fun_AppExtendDelete_Leftovers(app.path, app.name,
                                                                                 app.identifier)) {
        EXPECT_FALSE(f.kept) << f.path;
        paths.insert(f.path);
    }
    return paths;
}

// Removes each application in turn; after each, exactly what its listing showed (and the user
// may remove) is gone, and every other item of the fixture is where it was. Root mode deletes
// the bundle, which is then made again.
void remove_each_and_check(const cv::test::LeftoverFixture& fixture, bool root_mode,
                           const std::function<bool(const std::string&)>& removable) {
    std::set<std::string> gone;
    const auto items = all_items(fixture);
    for (const auto& app : fixture.apps) {
        SCOPED_TRACE(app.name);
        const std::set<std::string> listed = listed_paths(app);
        std::set<std::string> expected;
        for (const auto& item : app.leftovers) {
            expected.insert(item.path);
        }
        EXPECT_EQ(listed, expected);
        lib_funs_AppExtendDelete::fun_AppExtendDelete(app.path, app.name, app.identifier,
                                                      std::nullopt, !root_mode);
        for (const auto& [path, owner] : items) {
            if (gone.count(path)) {
                continue;
            }
            const bool taken = listed.count(path) && removable(path);
            EXPECT_EQ(present(path), !taken)
                << path << (owner.empty() ? " (left alone)" : " of " + owner);
            if (taken) {
                gone.insert(path);
            }
        }
        EXPECT_EQ(present(app.path), !root_mode) << app.path;
        // Installed again, so that the claims of the next removals stay the same.
        if (root_mode) {
            ASSERT_TRUE(cv::test::make_leftover_app_bundle(app).ok());
        }
    }
}

#ifndef CV_ROOT_WORLD
class UserRemoval : public cv::test::WorldTest {
protected:
    const cv::test::LeftoverFixture fixture_ = cv::test::load_leftover_fixture("/Users/jo");
};

TEST_F(UserRemoval, ListingAndRemovalAgreeForEveryApplicationAndSpareTheOthers) {
    ASSERT_NE(getuid(), 0u);
    remove_each_and_check(fixture_, false, [&](const std::string& path) {
        // In the user's rights: the home folder and the user's own temporary folders.
        return path.starts_with("/Users/jo/") || path.starts_with("/private/var/folders/");
    });
    EXPECT_TRUE(present("/Users/jo/.Trash/com.tinyspeck.slackmacgap.ShipIt/data"));
    EXPECT_TRUE(present("/Library/Application Support/TeamViewer/data")); // root's to remove
}

TEST_F(UserRemoval, TheBundlesInsideAreReadBeforeTheBundleGoes) {
    // A login item whose identifier shares nothing with the application's.
    const std::string app = "/Applications/Editor.app";
    ASSERT_TRUE(cv::test::make_app(app, "Editor", "com.example.editor").ok());
    ASSERT_TRUE(cv::test::make_app(app + "/Contents/Library/LoginItems/Sync.app", "Sync",
                                   "com.example.sync-agent")
                    .ok());
    const std::string box = "/Users/jo/Library/Containers/com.example.sync-agent";
    cv::test::touch(box + "/data");
    cv::test::touch("/Users/jo/Library/Containers/com.example.editor/data");

    const auto identity =
        lib_funs_AppExtendDelete::fun_AppExtendDelete_Identity(app, "Editor", "com.example.editor");
    ASSERT_EQ(cv::test::run_command("rm -rf '" + app + "'").status, 0);
    // Without what was read before, the helper's container is out of reach...
    lib_funs_AppExtendDelete::fun_AppExtendDelete(app, "Editor", "com.example.editor", std::nullopt,
                                                  true);
    EXPECT_FALSE(present("/Users/jo/Library/Containers/com.example.editor"));
    EXPECT_TRUE(present(box));
    // ... with it, it goes too.
    lib_funs_AppExtendDelete::fun_AppExtendDelete(app, "Editor", "com.example.editor", std::nullopt,
                                                  true, identity);
    EXPECT_FALSE(present(box));
}

#else
class RootRemoval : public cv::test::WorldTest {
protected:
    void SetUp() override {
        ASSERT_EQ(getuid(), 0u);
        ASSERT_TRUE(cv::test::lay_out_leftover_fixture(fixture_, kRootHome, 0, 0).ok());
    }
    static constexpr const char* kRootHome = "/private/var/root";
    const cv::test::LeftoverFixture fixture_ = cv::test::load_leftover_fixture(kRootHome);
};

TEST_F(RootRemoval, ListingAndRemovalAgreeForEveryApplicationAndSpareTheOthers) {
    remove_each_and_check(fixture_, true, [](const std::string&) { return true; });
}

TEST_F(RootRemoval, ABundleOfTheUsersCannotClaimAnotherApplicationsItems) {
    // The user's own bundle names an installed application's identifier, and a vendor's
    // namespace, as bundles inside it.
    const std::string evil = "/Applications/Evil.app";
    ASSERT_TRUE(cv::test::make_app(evil, "Evil", "com.evil.app").ok());
    ASSERT_TRUE(
        cv::test::make_app(evil + "/Contents/PlugIns/A.appex", "A", "com.spotify.client").ok());
    ASSERT_TRUE(cv::test::make_app(evil + "/Contents/PlugIns/B.appex", "B", "com.microsoft").ok());
    ASSERT_TRUE(cv::test::make_symlink("/Applications/Spotify.app/Contents/PlugIns",
                                       evil + "/Contents/XPCServices")
                    .ok());
    ASSERT_EQ(cv::test::run_command("chown -R 501:20 '" + evil + "'").status, 0);
    const auto found =
        lib_funs_AppExtendDelete::fun_AppExtendDelete_Leftovers(evil, "Evil", "com.evil.app");
    EXPECT_TRUE(found.empty()) << found.front().path;
    lib_funs_AppExtendDelete::fun_AppExtendDelete(evil, "Evil", "com.evil.app", std::nullopt,
                                                  false);
    EXPECT_FALSE(present(evil));
    for (const auto& [path, owner] : all_items(fixture_)) {
        EXPECT_TRUE(present(path)) << path;
    }
}

#endif

} // namespace
