// Leftovers in folders other software shares, found and removed as root in root's home: what is
// the application's goes, what is anyone else's stays, and a shared folder goes only once the
// application's items were all it held.
#include "shared/installed_apps.h"
#include "shared/leftover_finder.h"
#include "shared/lib_funs.h"
#include "shared/lib_funs_AppExtendDelete.h"
#include "tests/support/fixture.h"
#include "tests/support/world.h"
#include "tests/support/world_helpers.h"

#include <cctype>
#include <filesystem>
#include <map>
#include <plist/plist.h>
#include <set>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using cv::lib_funs_AppExtendDelete;
using cv::test::present;
using cv::test::touch;
namespace lo = cv::leftovers;

// SetUp insists on uid 0 because the per-user places below, the Trash included, are looked for
// under this home. Paths written out as /Library are the machine-wide ones and do not depend on
// it.
const std::string kHome = "/private/var/root";
const std::string kLib = kHome + "/Library";
// Stands between the underscore and ".plist" in a crash reporter file's name. A file with the
// application's name but without this part is expected to stay.
constexpr const char* kHost = "5F3C1C52-9A3E-4B7A-8B0C-2D1E6F7A8B9C";

// Each item the listing of the application gives, with its rule and the operation that takes it.
std::map<std::string, std::pair<std::string, std::string>>
listing(const std::string& path, const std::string& name, const std::string& id) {
    // Keyed by path, so comparisons with an expected map do not depend on the order in which the
    // finder returns its items.
    std::map<std::string, std::pair<std::string, std::string>> out;
    for (const auto& f : lib_funs_AppExtendDelete::fun_AppExtendDelete_Leftovers(path, name, id)) {
        // The insertion happens inside the assertion: emplace reports false when the path is
        // already a key, so an item listed twice fails here instead of silently merging.
        EXPECT_TRUE(out.emplace(f.path, std::make_pair(f.reason.rule, f.sweep)).second) << f.path;
        // Dereferencing the optional is sound here because the streamed message is evaluated only
        // when the assertion fails, which is when the item does hold a reason to be kept. Callers
        // that expect kept items must therefore walk the leftovers themselves.
        EXPECT_FALSE(f.kept) << f.path << ": " << *f.kept;
    }
    return out;
}

// A folder holding one file.
void folder(const std::string& path) {
    // Creating the file brings its parent folders into being too, so tests get whole paths from
    // one call. The file also makes the folder non-empty, so an operation that takes just empty
    // folders would leave it.
    touch(path + "/data");
}

class SharedFolders : public cv::test::WorldTest {
protected:
    // A fatal failure in SetUp stops the test body from running, so under any other user nothing
    // is created or swept, and the failure names the uid rather than a missing path.
    void SetUp() override { ASSERT_EQ(getuid(), 0u); }
};

// The kits' folders, CloudKit's, the system's crash reporter and the vendor's folders: what is
// the application's goes; a third-party kit's or the vendor's folder once it holds nothing
// else, never the system's; a hidden file or another's item keeps it.
TEST_F(SharedFolders, ASharedFolderGoesOnlyOnceTheApplicationsItemsWereAllItHeld) {
    // The identifier's second label, "example", is the vendor. Vendor folders are expected to
    // match it in either case, and to hold the application under its full name or under "Studio",
    // the name without the vendor's word.
    ASSERT_TRUE(cv::test::make_app("/Applications/Example Studio.app", "Example Studio",
                                   "com.example.studio")
                    .ok());
    // Installed so that the items beside the application's own have a living owner, such as
    // com.bugsnag.Bugsnag/com.other.app.
    ASSERT_TRUE(cv::test::make_app("/Applications/Other.app", "Other", "com.other.app").ok());
    const std::string ks = kLib + "/Caches/KSCrashReports";
    const std::string pl = kLib + "/Caches/com.plausiblelabs.crashreporter.data";
    const std::string bugsnag = kLib + "/Application Support/com.bugsnag.Bugsnag";
    const std::string cloudkit = kLib + "/Caches/CloudKit";
    const std::string bird = cloudkit + "/com.apple.bird";
    const std::string reporter = kLib + "/Application Support/CrashReporter";
    const std::string support = kLib + "/Application Support/Example";
    const std::string logs = kLib + "/Logs/Example";
    const std::string caches = "/Library/Caches/example";
    const std::string system = "/Library/Example";
    const std::string updaters = kLib + "/Application Support/Caches";

    const std::string crash = std::string(lo::kRuleCrashReports);
    const std::string cloud = std::string(lo::kRuleCloudCache);
    const std::string vendor = std::string(lo::kRuleVendorFolder);
    const std::string emptied = std::string(lo::kRuleEmptiedFolder);
    const std::string trash = "fun_File_DirRemoveToTrash";
    const std::string if_empty = lo::kSweepTrashIfEmpty;
    // Each path maps to the rule that claims it and the operation that removes it. A shared folder
    // has its own entry only if nothing foreign is in it: KSCrashReports holds just "Example
    // Studio" and is listed as emptied, while the plausiblelabs folder also holds .DS_Store, so
    // only its com.example.studio is listed. CloudKit, com.apple.bird and CrashReporter have no
    // entry of their own, being the system's.
    const std::map<std::string, std::pair<std::string, std::string>> ours = {
        {ks + "/Example Studio", {crash, trash}},
        {ks, {emptied, if_empty}},
        {pl + "/com.example.studio", {crash, trash}},
        {bugsnag + "/com.example.studio", {crash, trash}},
        {cloudkit + "/com.example.studio", {cloud, trash}},
        {bird + "/iCloud.com.example.studio", {cloud, trash}},
        {reporter + "/Example Studio_" + kHost + ".plist", {crash, trash}},
        {support + "/Studio", {vendor, trash}},
        {support, {emptied, if_empty}},
        {logs + "/Example Studio", {vendor, trash}},
        {caches + "/Studio", {vendor, trash}},
        {caches, {emptied, if_empty}},
        {system + "/Studio", {vendor, trash}},
        {system, {emptied, if_empty}},
        {updaters + "/Example Studio-updater", {lo::kRuleUpdaterCache, trash}},
        // Emptied already, as when the vendor's removal instructions ran first.
        {kLib + "/Caches/Example", {emptied, if_empty}},
    };
    // Near misses and neighbours. Those inside a shared folder keep that folder off the list
    // above; KSCrashReports.old checks that a folder whose name merely begins like the kit's is
    // not taken for it.
    const std::vector<std::string> others = {
        pl + "/.DS_Store",
        bugsnag + "/com.other.app",
        reporter + "/Other_" + std::string(kHost) + ".plist",
        reporter + "/Example Studio.plist", // no host part
        logs + "/Other",
        updaters + "/other-updater",
        kLib + "/Caches/KSCrashReports.old/Example Studio",
    };
    for (const auto& [path, rule] : ours) {
        // Folders marked for removal when empty are skipped, since a file put directly in them
        // would keep them. They come into being as parents of the items created here.
        if (rule.second == trash) {
            path.ends_with(".plist") ? touch(path) : folder(path);
        }
    }
    for (const std::string& path : others) {
        touch(path);
    }
    // No item is created below this one, so it has to be made by itself, and empty.
    cv::test::make_dir(kLib + "/Caches/Example");

    // Must run before the removal, because the finder reports what is on disk. Comparing whole
    // maps makes an extra item fail just as a missing one does, and checks the rule and the
    // operation along with the path.
    EXPECT_EQ(listing("/Applications/Example Studio.app", "Example Studio", "com.example.studio"),
              ours);
    lib_funs_AppExtendDelete::fun_AppExtendDelete("/Applications/Example Studio.app",
                                                  "Example Studio", "com.example.studio",
                                                  std::nullopt, false);
    // This covers the order of the sweeps too: KSCrashReports is removed by the operation that
    // takes only empty folders, so it can be gone only if "Example Studio" left it first.
    for (const auto& [path, rule] : ours) {
        EXPECT_FALSE(present(path)) << path;
    }
    for (const std::string& path : others) {
        EXPECT_TRUE(present(path)) << path;
    }
    // The system's folders stay, empty or not.
    for (const std::string& path : {cloudkit, bird, reporter}) {
        // CloudKit's com.apple.bird has lost its one item by now and is empty, while CrashReporter
        // still holds the other application's file. Both kinds must stay.
        EXPECT_TRUE(present(path)) << path;
    }
    // The items are moved with their contents, not erased. Several of the swept folders share this
    // name, so the check asks only that one of them arrived under it unchanged.
    EXPECT_TRUE(present(kHome + "/.Trash/Example Studio/data"));

    // Empty already: the vendor's folder is the application's vendor's by its identifier, a
    // kit's folder is nobody's in particular, and stays.
    ASSERT_TRUE(cv::test::make_app("/Applications/Example Studio.app", "Example Studio",
                                   "com.example.studio")
                    .ok());
    // The first removal took this folder and the vendor's, so both are made again, this time with
    // nothing in them. Earlier the kit's folder was listed because an item of the application's
    // was in it; now nothing links the two.
    cv::test::make_dir(ks);
    cv::test::make_dir(kLib + "/Caches/Example");
    EXPECT_EQ(listing("/Applications/Example Studio.app", "Example Studio", "com.example.studio"),
              (std::map<std::string, std::pair<std::string, std::string>>{
                  {kLib + "/Caches/Example", {emptied, if_empty}}}));
}

// The vendor's updater goes with the last of the vendor's applications, as the vendor knows them
// by their identifiers; a second copy of the application keeps it, and says so.
TEST_F(SharedFolders, TheVendorsUpdaterGoesWithItsLastApplication) {
    const std::string chrome = "/Applications/Google Chrome.app";
    ASSERT_TRUE(cv::test::make_app(chrome, "Google Chrome", "com.google.Chrome").ok());
    // Shares the vendor's name but not its identifier, so it must not count as one of the vendor's
    // applications. It stays installed to the end, and the later checks would fail if names
    // counted.
    ASSERT_TRUE(
        cv::test::make_app("/Applications/Google Drive.app", "Google Drive", "com.example.drive")
            .ok());
    ASSERT_TRUE(
        cv::test::make_app("/Applications/Backup.app", "Backup", "com.example.backup").ok());
    // The only other com.google identifier at this point, and it sits two folders deep inside an
    // application of a different vendor.
    ASSERT_TRUE(cv::test::make_app("/Applications/Backup.app/Contents/Helpers/Sync.app", "Sync",
                                   "com.google.sync")
                    .ok());
    const std::string updater = "/Library/Google/GoogleSoftwareUpdate";
    folder(updater);
    // Asks the finder afresh on each call, because the answer changes as applications are
    // installed and removed between the calls. The rule and key are checked only when the updater
    // is listed.
    const auto finds_updater = [&] {
        bool found = false;
        for (const auto& f : lib_funs_AppExtendDelete::fun_AppExtendDelete_Leftovers(
                 chrome, "Google Chrome", "com.google.Chrome")) {
            if (f.path == updater) {
                EXPECT_EQ(f.reason.rule, lo::kRuleVendorUpdater);
                // The key is the vendor's part of the identifier, com.google out of
                // com.google.Chrome, not the whole of it.
                EXPECT_EQ(f.reason.key, "com.google");
                found = true;
            }
        }
        return found;
    };
    // A bundle inside another application is one of the vendor's; a name is not.
    EXPECT_FALSE(finds_updater());
    // Takes the nested Sync.app along. Google Drive is still there, so the updater turning up now
    // shows that only the identifier had held it back.
    std::filesystem::remove_all("/Applications/Backup.app");
    ASSERT_TRUE(finds_updater());

    ASSERT_TRUE(cv::test::make_app(kHome + "/Applications/Google Chrome.app", "Google Chrome",
                                   "com.google.Chrome")
                    .ok());
    // The items are walked directly because listing() fails on any kept item, and here a kept one
    // is what is wanted: the updater is still listed, but with a reason that holds it back.
    bool kept = false;
    for (const auto& f : lib_funs_AppExtendDelete::fun_AppExtendDelete_Leftovers(
             chrome, "Google Chrome", "com.google.Chrome")) {
        kept = kept || (f.path == updater && f.kept.has_value());
    }
    EXPECT_TRUE(kept);
    // The second copy has to go before the removal below, or the updater would be kept.
    std::filesystem::remove_all(kHome + "/Applications/Google Chrome.app");

    lib_funs_AppExtendDelete::fun_AppExtendDelete(chrome, "Google Chrome", "com.google.Chrome",
                                                  std::nullopt, false);
    EXPECT_FALSE(present(updater));
    // The updater's folder was all that /Library/Google held, so the parent goes as well.
    EXPECT_FALSE(present("/Library/Google"));
}

// What an application declares for its extensions and app groups are its keys, with and without
// the team's or "group." prefix; the points and groups of Apple's are not, and a group another
// installed application declares as well is neither's to take.
TEST_F(SharedFolders, DeclaredExtensionPointsAndAppGroupsAreKeysButNeverApplesNorShared) {
    const std::string panel = "/Applications/Panel.app";
    // App groups are declared in the program's entitlements, not in the information list, so the
    // bundle needs an executable image carrying them in a section of its own.
    const auto executable = [](const std::string& name, const std::vector<std::string>& groups) {
        return cv::test::ExecutableSpec{
            name, std::nullopt,
            cv::test::elf_image_with_sections(
                {{"__entitlements", cv::test::entitlements_xml(groups)}})};
    };
    // Builds one nested entry, key to {point_key: point}. libplist's plist_dict_set_item takes
    // over the string node, so only the dictionary is left to hand to PlistNode.
    const auto extension = [](const char* key, const char* point_key, const char* point) {
        plist_t dict = plist_new_dict();
        plist_dict_set_item(dict, point_key, plist_new_string(point));
        return std::make_pair(std::string(key), cv::test::PlistNode(dict));
    };
    cv::test::BundleSpec app;
    app.strings = {{"CFBundleName", "Panel"},
                   {"CFBundleIdentifier", "com.example.panel"},
                   {"CFBundleExecutable", "Panel"}};
    // One group for each case: a team prefix, the "group." prefix, a group that Both.app declares
    // as well, and one of Apple's behind a team prefix.
    app.executable =
        executable("Panel", {"ABCDE12345.com.examplegroup.shared", "group.com.examplesdk.cache",
                             "ABCDE12345.com.both.shared", "ABCDE12345.com.apple.notes.shared"});
    ASSERT_TRUE(cv::test::make_bundle(panel, app).ok());
    cv::test::BundleSpec ext;
    ext.strings = {{"CFBundleIdentifier", "com.example.panel.ext"}, {"CFBundleExecutable", "Ext"}};
    ext.nodes.push_back(
        extension("NSExtension", "NSExtensionPointIdentifier", "com.examplesdk.panels"));
    ext.executable = executable("Ext", {"ABCDE12345.com.example.extgroup"});
    ASSERT_TRUE(cv::test::make_bundle(panel + "/Contents/PlugIns/Ext.appex", ext).ok());
    cv::test::BundleSpec kit;
    kit.strings = {{"CFBundleIdentifier", "com.example.panel.widget"}};
    // The second way to declare an extension point, under other keys than NSExtension. The point
    // is Apple's and yields no key, yet the bundle's own identifier still does.
    kit.nodes.push_back(extension("EXAppExtensionAttributes", "EXExtensionPointIdentifier",
                                  "com.apple.widgetkit-extension"));
    ASSERT_TRUE(cv::test::make_bundle(panel + "/Contents/Extensions/Widget.appex", kit).ok());
    // A login item's point is no extension's.
    cv::test::BundleSpec login;
    login.strings = {{"CFBundleIdentifier", "com.example.panel.login"}};
    login.nodes.push_back(
        extension("NSExtension", "NSExtensionPointIdentifier", "com.loginpoint.example"));
    ASSERT_TRUE(
        cv::test::make_bundle(panel + "/Contents/Library/LoginItems/Login.app", login).ok());

    cv::test::BundleSpec both;
    both.strings = {{"CFBundleName", "Both"},
                    {"CFBundleIdentifier", "com.both.app"},
                    {"CFBundleExecutable", "Both"}};
    both.executable = executable("Both", {"ABCDE12345.com.both.shared"});
    ASSERT_TRUE(cv::test::make_bundle("/Applications/Both.app", both).ok());

    const lo::Application identity = lo::read_application(panel, "Panel", "com.example.panel");
    // The order is compared too: the application, the bundles inside it, the extension point, then
    // each group followed by its form without the prefix. com.both.shared is still here because
    // reading looks at this application alone; the claim of Both.app counts only when leftovers
    // are listed.
    EXPECT_EQ(
        identity.identifiers,
        (std::vector<std::string>{
            "com.example.panel", "com.example.panel.ext", "com.example.panel.widget",
            "com.example.panel.login", "com.examplesdk.panels",
            "ABCDE12345.com.examplegroup.shared", "com.examplegroup.shared",
            "group.com.examplesdk.cache", "com.examplesdk.cache", "ABCDE12345.com.both.shared",
            "com.both.shared", "ABCDE12345.com.example.extgroup", "com.example.extgroup"}));

    const std::string groups = kLib + "/Group Containers";
    const std::set<std::string> own = {
        groups + "/ABCDE12345.com.examplegroup.shared",
        groups + "/com.examplegroup.shared",
        groups + "/group.com.examplesdk.cache",
        groups + "/ABCDE12345.com.example.extgroup",
        kLib + "/Caches/com.examplesdk.panels",
        kLib + "/Application Scripts/com.example.panel.ext",
    };
    const std::vector<std::string> left = {
        groups + "/ABCDE12345.com.both.shared",
        groups + "/com.both.shared",
        groups + "/ABCDE12345.com.apple.notes.shared",
        kLib + "/Caches/com.apple.widgetkit-extension",
        kLib + "/Caches/com.loginpoint.example",
    };
    // The set is copied into a vector because a braced list in a range-for needs elements of one
    // type.
    for (const auto& list : {std::vector<std::string>(own.begin(), own.end()), left}) {
        for (const std::string& path : list) {
            folder(path);
        }
    }
    std::set<std::string> listed;
    for (const auto& [path, rule] : listing(panel, "Panel", "com.example.panel")) {
        listed.insert(path);
    }
    // listing() rejects kept items, so the group shared with Both.app must be absent altogether,
    // not listed and held back as the vendor's updater was above.
    EXPECT_EQ(listed, own);
}

// The installed applications are read from each bundle's Contents held open, the target by its
// paths: both claim the same, and a link at the bundle, at Contents, at Contents/MacOS or at the
// executable leads neither past the information list (a link above the bundle is the path's).
TEST_F(SharedFolders, ClaimsReadFromTheOpenBundleAreThoseReadByItsPaths) {
    const auto executable = [](const std::string& name, const std::vector<std::string>& groups) {
        return cv::test::ExecutableSpec{
            name, std::nullopt,
            cv::test::elf_image_with_sections(
                {{"__entitlements", cv::test::entitlements_xml(groups)}})};
    };
    // Without the executable the information list still names Panel, but Contents/MacOS is not
    // created, which leaves the place free for a link or a hand-made folder.
    const auto spec = [&](bool with_executable) {
        cv::test::BundleSpec app;
        app.strings = {{"CFBundleName", "Panel"},
                       {"CFBundleIdentifier", "com.example.panel"},
                       {"CFBundleExecutable", "Panel"}};
        if (with_executable) {
            app.executable = executable("Panel", {"ABCDE12345.com.example.shared"});
        }
        return app;
    };
    const std::string real = "/Applications/Real/Panel.app";
    ASSERT_TRUE(cv::test::make_bundle(real, spec(true)).ok());
    cv::test::BundleSpec ext;
    ext.strings = {{"CFBundleIdentifier", "com.example.panel.ext"}, {"CFBundleExecutable", "Ext"}};
    ext.executable = executable("Ext", {"group.com.example.ext"});
    ASSERT_TRUE(cv::test::make_bundle(real + "/Contents/PlugIns/Ext.appex", ext).ok());
    // A link above the bundle, with a relative target: /Applications/Above/Panel.app leads to the
    // real bundle, whose last component is no link.
    ASSERT_TRUE(cv::test::make_symlink("Real", "/Applications/Above").ok());
    const std::string linked_bundle = "/Applications/Linked.app";
    ASSERT_TRUE(cv::test::make_symlink(real, linked_bundle).ok());
    const std::string linked_contents = "/Applications/LinkedContents.app";
    ASSERT_TRUE(std::filesystem::create_directory(linked_contents));
    ASSERT_TRUE(cv::test::make_symlink(real + "/Contents", linked_contents + "/Contents").ok());
    const std::string linked_macos = "/Applications/LinkedMacOS.app";
    ASSERT_TRUE(cv::test::make_bundle(linked_macos, spec(false)).ok());
    ASSERT_TRUE(
        cv::test::make_symlink(real + "/Contents/MacOS", linked_macos + "/Contents/MacOS").ok());
    const std::string linked_program = "/Applications/LinkedProgram.app";
    ASSERT_TRUE(cv::test::make_bundle(linked_program, spec(false)).ok());
    // create_directory returns true only for a folder it made itself, so this also confirms that
    // the bundle came without one. The folder is real here, and just the program inside it is a
    // link.
    ASSERT_TRUE(std::filesystem::create_directory(linked_program + "/Contents/MacOS"));
    ASSERT_TRUE(cv::test::make_symlink(real + "/Contents/MacOS/Panel",
                                       linked_program + "/Contents/MacOS/Panel")
                    .ok());

    const std::vector<std::string> everything = {
        "com.example.panel",  "com.example.panel.ext", "ABCDE12345.com.example.shared",
        "com.example.shared", "group.com.example.ext", "com.example.ext"};
    const std::vector<std::string> own = {"com.example.panel"};
    // The path through Above yields everything, as the real one does. The four with a link at or
    // below the bundle yield the application's identifier and neither its group nor the nested
    // extension's keys.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {real, everything},   {"/Applications/Above/Panel.app", everything},
        {linked_bundle, own}, {linked_contents, own},
        {linked_macos, own},  {linked_program, own}};
    for (const auto& [path, identifiers] : cases) {
        SCOPED_TRACE(path);
        // read_bundle is given nothing but a path, so the identifier it returns must come from the
        // information list, even behind a link. read_application is handed the name and identifier
        // and must still end with the same list.
        EXPECT_EQ(lo::read_bundle(path).identifiers, identifiers);
        EXPECT_EQ(lo::read_application(path, "Panel", "com.example.panel").identifiers,
                  identifiers);
    }
}

// The system's own folders in /Library are no vendor's, whatever an identifier's second label.
TEST_F(SharedFolders, TheSystemsFoldersInLibraryAreNoVendorsFolders) {
    for (const char* name : {"Security", "Developer", "Receipts", "Updates", "Filesystems",
                             "SystemExtensions", "Sandbox", "Java"}) {
        SCOPED_TRACE(name);
        std::string vendor = name;
        for (char& c : vendor) {
            // tolower is undefined for negative values, which a plain char may hold, hence the
            // cast to unsigned char first.
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        // "SystemExtensions" becomes com.systemextensions.tool, so the vendor label equals the
        // system folder's name except for case, a difference that real vendor folders are allowed.
        const std::string id = "com." + vendor + ".tool";
        const std::string app = "/Applications/" + vendor + " tool.app";
        ASSERT_TRUE(cv::test::make_app(app, "Tool", id).ok());
        const std::string system = std::string("/Library/") + name;
        // Laid out like /Library/Example/Studio in the first test, where both folder and item are
        // taken, so only the folder's being the system's can spare it.
        folder(system + "/Tool");
        // decltype does not evaluate its operand: the finder runs once, and the second mention
        // just names the type of the empty map.
        EXPECT_EQ(listing(app, "Tool", id), (decltype(listing(app, "Tool", id)){}));
        lib_funs_AppExtendDelete::fun_AppExtendDelete(app, "Tool", id, std::nullopt, false);
        EXPECT_TRUE(present(system + "/Tool/data"));
    }
}

// Only a folder that is empty goes to the Trash: not one holding a hidden file, never a link or
// what it leads to.
TEST_F(SharedFolders, OnlyAnEmptyFolderGoesToTheTrashAsAnEmptySharedFolder) {
    const std::string base = kLib + "/Caches/KSCrashReports";
    cv::test::make_dir(base + "/empty");
    touch(base + "/hidden/.DS_Store");
    cv::test::make_dir(base + "/target");
    // The target is empty on purpose: an operation that followed the link would find an empty
    // folder and take it.
    ASSERT_TRUE(cv::test::make_symlink(base + "/target", base + "/link").ok());
    touch(base + "/file");
    // "missing" is never created; the operation has to pass over it without disturbing the other
    // cases.
    for (const char* name : {"empty", "hidden", "link", "file", "missing"}) {
        cv::lib_funs::fun_File_DirRemoveToTrashIfEmpty(base + "/" + name);
    }
    EXPECT_FALSE(present(base + "/empty"));
    EXPECT_TRUE(present(kHome + "/.Trash/empty"));
    EXPECT_TRUE(present(base + "/hidden/.DS_Store"));
    EXPECT_TRUE(present(base + "/link"));
    EXPECT_TRUE(present(base + "/target"));
    EXPECT_TRUE(present(base + "/file"));
}

} // namespace
