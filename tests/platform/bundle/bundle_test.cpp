#include "platform/bundle/bundle.h"
#include "tests/support/fixture.h"
#include "tests/support/scratch.h"

#include <unistd.h>

#include <gtest/gtest.h>

namespace cv::bundle {
namespace {

class NestedBundles : public ::testing::Test {
protected:
    void SetUp() override {
        app_ = dir_ + "/Foo.app";
        ASSERT_TRUE(test::make_app(app_, "Foo", "com.x.foo").ok());
    }
    void inner(const std::string& relative, const std::string& identifier) {
        ASSERT_TRUE(test::make_app(app_ + "/" + relative, "Inner", identifier).ok());
    }
    std::vector<std::string> identifiers() const {
        std::vector<std::string> ids;
        for (const NestedBundle& b : nested_bundles(app_)) {
            ids.push_back(b.identifier);
        }
        return ids;
    }
    const test::ScratchDir scratch_{"bundle"};
    const std::string dir_ = scratch_.path();
    std::string app_;
};

// The bundles are created in another order than the one expected, so the result has to follow the
// search order of the folders: PlugIns, LoginItems, XPCServices, Helpers, then LaunchServices. A
// tool there is a plain file, and its file name serves as its identifier.
TEST_F(NestedBundles, EveryPlaceInFolderOrder) {
    ASSERT_TRUE(
        test::write_file(app_ + "/Contents/Library/LaunchServices/com.x.foo.tool", "elf", 0755)
            .ok());
    inner("Contents/Helpers/Sub.app", "com.x.foo.sub");
    inner("Contents/XPCServices/Svc.xpc", "com.x.foo.svc");
    inner("Contents/Library/LoginItems/Login.app", "com.x.foo.login");
    inner("Contents/PlugIns/Share.appex", "com.x.foo.share");
    EXPECT_EQ(identifiers(),
              (std::vector<std::string>{"com.x.foo.share", "com.x.foo.login", "com.x.foo.svc",
                                        "com.x.foo.sub", "com.x.foo.tool"}));
    const auto found = nested_bundles(app_);
    EXPECT_EQ(found.front().path, app_ + "/Contents/PlugIns/Share.appex");
}

TEST_F(NestedBundles, NoLinkIsFollowedAndNothingUnreadableCounts) {
    ASSERT_TRUE(
        test::make_app(dir_ + "/Elsewhere/Contents/PlugIns/Far.appex", "Far", "com.far.x").ok());
    // A linked folder of plug-ins, a linked bundle, a linked information list, a linked tool.
    ASSERT_TRUE(
        test::make_symlink(dir_ + "/Elsewhere/Contents/PlugIns", app_ + "/Contents/PlugIns").ok());
    // The one real bundle among the links. It shows that a skipped entry does not end the search
    // of its folder or of the later ones.
    inner("Contents/Helpers/Real.app", "com.x.foo.real");
    ASSERT_TRUE(test::make_symlink(dir_ + "/Elsewhere/Contents/PlugIns/Far.appex",
                                   app_ + "/Contents/Helpers/Linked.app")
                    .ok());
    inner("Contents/XPCServices/Svc.xpc", "com.x.foo.svc");
    // The list written by inner() has to go first, because a link cannot be created over an
    // existing name.
    ASSERT_EQ(::unlink((app_ + "/Contents/XPCServices/Svc.xpc/Contents/Info.plist").c_str()), 0);
    ASSERT_TRUE(
        test::make_symlink(dir_ + "/Elsewhere/Contents/PlugIns/Far.appex/Contents/Info.plist",
                           app_ + "/Contents/XPCServices/Svc.xpc/Contents/Info.plist")
            .ok());
    ASSERT_TRUE(
        test::make_symlink("/bin/sh", app_ + "/Contents/Library/LaunchServices/com.sh").ok());
    // A folder among the tools and a bundle without an identifier.
    ASSERT_TRUE(test::write_file(app_ + "/Contents/Library/LaunchServices/dir.x/f", "").ok());
    ASSERT_TRUE(test::make_bundle(app_ + "/Contents/Helpers/NoId.app", {}).ok());
    EXPECT_EQ(identifiers(), (std::vector<std::string>{"com.x.foo.real"}));
}

// Here the link sits one level higher, at Contents/Library, so checking only the last folder of
// the path would miss it. The same rule holds for the application itself, as the last case shows.
TEST_F(NestedBundles, LinkedLibraryFolderAndNonBundles) {
    ASSERT_TRUE(test::make_app(dir_ + "/Lib/LoginItems/L.app", "L", "com.far.login").ok());
    ASSERT_TRUE(test::make_symlink(dir_ + "/Lib", app_ + "/Contents/Library").ok());
    EXPECT_TRUE(identifiers().empty());
    EXPECT_TRUE(nested_bundles(dir_ + "/missing.app").empty());
    ASSERT_TRUE(test::write_file(dir_ + "/plain.app", "").ok());
    EXPECT_TRUE(nested_bundles(dir_ + "/plain.app").empty());
    ASSERT_TRUE(test::make_symlink(app_, dir_ + "/Linked.app").ok());
    EXPECT_TRUE(nested_bundles(dir_ + "/Linked.app").empty());
}

TEST_F(NestedBundles, ReadsAtMostTheLimitOfEachFolder) {
    for (int i = 0; i < 5; ++i) {
        inner("Contents/PlugIns/P" + std::to_string(i) + ".appex", "com.x.p" + std::to_string(i));
    }
    inner("Contents/Helpers/H.app", "com.x.h");
    // The limit counts per folder, not in total: three of the five plug-ins and the one helper
    // make four. The helper coming last shows that a full folder does not stop the search.
    const auto found = nested_bundles(app_, 3);
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found.back().identifier, "com.x.h");
}

// A nested bundle's list is a list from outside too: beyond the caps every reader of one has
// (plist::Limits), or holding its identifier twice, it names nothing, as the scanner reads it.
TEST_F(NestedBundles, ListsBeyondTheCapsOfAnOutsideListNameNothing) {
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">"
                             "<dict><key>CFBundleIdentifier</key><string>com.x.";
    std::string colliding = head + "colliding</string>";
    for (int i = 0; i < 300; ++i) {
        std::string key; // "Oq" and "PP" have one value in libplist's hash
        for (int b = 0; b < 12; ++b) {
            key += ((i >> b) & 1) != 0 ? "PP" : "Oq";
        }
        colliding += "<key>" + key + "</key><true/>";
    }
    const struct {
        const char* bundle;
        std::string info;
    } cases[] = {
        {"Outsized.app", head + "outsized</string><key>Pad</key><string>" +
                             std::string(1'200'000, 'x') + "</string></dict></plist>"},
        {"Colliding.app", colliding + "</dict></plist>"},
        {"Twice.app", head + "twice</string><key>CFBundleIdentifier</key><string>com.x.other"
                             "</string></dict></plist>"},
        {"Latin.app", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<plist><dict>"
                      "<key>CFBundleIdentifier</key><string>com.x.caf\xe9</string></dict></plist>"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(test::write_file(
                        app_ + "/Contents/Helpers/" + c.bundle + "/Contents/Info.plist", c.info)
                        .ok());
    }
    EXPECT_EQ(identifiers(), std::vector<std::string>{"com.x.caf\xc3\xa9"});
}

// An app extension names the point it serves, in the list of either kind of extension, and what
// it runs; a bundle that is no extension names no point.
TEST_F(NestedBundles, AnExtensionSaysWhichPointItServesAndWhatItRuns) {
    const auto extension = [&](const std::string& relative, const std::string& identifier,
                               const char* dict_key, const char* point_key,
                               const std::string& point) {
        plist_t attributes = plist_new_dict();
        plist_dict_set_item(attributes, point_key, plist_new_string(point.c_str()));
        test::BundleSpec bundle_spec;
        bundle_spec.strings = {{"CFBundleIdentifier", identifier}, {"CFBundleExecutable", "Ext"}};
        bundle_spec.nodes.emplace_back(dict_key, test::PlistNode(attributes));
        ASSERT_TRUE(test::make_bundle(app_ + "/" + relative, bundle_spec).ok());
    };
    extension("Contents/PlugIns/Share.appex", "com.x.foo.share", "NSExtension",
              "NSExtensionPointIdentifier", "com.apple.share-services");
    extension("Contents/Extensions/Panel.appex", "com.x.foo.panel", "EXAppExtensionAttributes",
              "EXExtensionPointIdentifier", "com.x.foo.panels");
    inner("Contents/Library/LoginItems/Login.app", "com.x.foo.login");
    const auto found = nested_bundles(app_);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].identifier, "com.x.foo.share");
    EXPECT_EQ(found[0].extension_point, "com.apple.share-services");
    EXPECT_EQ(found[0].executable, "Ext");
    EXPECT_EQ(found[1].path, app_ + "/Contents/Extensions/Panel.appex");
    EXPECT_EQ(found[1].extension_point, "com.x.foo.panels");
    EXPECT_EQ(found[2].identifier, "com.x.foo.login");
    EXPECT_EQ(found[2].extension_point, "");
    EXPECT_EQ(found[2].executable, "");
}

} // namespace
} // namespace cv::bundle
