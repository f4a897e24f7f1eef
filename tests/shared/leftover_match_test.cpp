// The leftover rules on names and paths alone.
#include "shared/leftover_match.h"

#include <gtest/gtest.h>

namespace {

using cv::leftovers::Application;
using cv::leftovers::Claims;
using cv::leftovers::is_inside_path;
using cv::leftovers::is_system_name;
using cv::leftovers::match_identifier;
using cv::leftovers::same_name;

// One item name held against one key; rule is the text of the rule that should match.
struct IdCase {
    const char* name;
    const char* key;
    const char* rule; // nullptr: no match
};

class IdentifierRule : public ::testing::TestWithParam<IdCase> {};

// A match must give the rule and also its specificity, the length of the key in bytes.
// com.example.foo counts 15 and com.example.foobar 18, and the longer one wins when two
// applications claim an item.
TEST_P(IdentifierRule, MatchesAtBoundariesOnly) {
    const IdCase& c = GetParam();
    const auto m = match_identifier(c.name, c.key);
    // The message reads m->rule although no match is expected: it is built just when the check
    // fails, and then there is a match to read.
    if (c.rule == nullptr) {
        EXPECT_FALSE(m) << c.name << " by " << c.key << " gave " << m->rule;
    } else {
        ASSERT_TRUE(m) << c.name << " by " << c.key;
        EXPECT_STREQ(m->rule, c.rule) << c.name;
        EXPECT_EQ(m->specificity, std::string_view(c.key).size());
    }
}

// These must equal the rules' texts letter for letter, as the test compares contents and not
// pointers.
constexpr const char* kId = "identifier";
constexpr const char* kExt = "identifier extended";
constexpr const char* kWhole = "whole identifier";

// "group." or a team prefix of ten capitals and digits may stand before a key; other text before
// it, even one letter or a byte of an accented one, prevents the match. A two-label key is often a
// vendor's whole namespace, so com.google must not take com.google.Chrome.plist. It matches whole
// names alone, allowing known endings such as .plist or .savedState and, before .plist, a UUID or
// twelve hex digits: io.mpv.001122aabbcc.plist matches, io.mpv.0A1B2C3D.plist with eight digits
// does not.
INSTANTIATE_TEST_SUITE_P(
    Table, IdentifierRule,
    ::testing::Values(
        // three labels: the key, then the end or . - _ ...
        IdCase{"com.example.foo", "com.example.foo", kId},
        IdCase{"com.example.foo.plist", "com.example.foo", kId},
        IdCase{"COM.EXAMPLE.FOO.plist", "com.example.foo", kId},
        IdCase{"com.example.foo.helper.plist", "com.example.foo", kId},
        IdCase{"com.example.foo-launcher", "com.example.foo", kId},
        IdCase{"com.example.foo_1.db", "com.example.foo", kId},
        IdCase{"group.com.example.foo", "com.example.foo", kId},
        IdCase{"ABCDE12345.com.example.foo", "com.example.foo", kId},
        IdCase{"com.example.foo.savedState", "com.example.foo", kId},
        IdCase{"com.vendor.App-Preferences.plist", "com.vendor.app", kId},
        // ... or further letters and digits, which others may claim better
        IdCase{"com.example.foobar.plist", "com.example.foo", kExt},
        IdCase{"com.example.food", "com.example.foo", kExt},
        IdCase{"com.vendor.AppLauncher", "com.vendor.app", kExt},
        IdCase{"com.vendor.appwifi.plist", "com.vendor.app", kExt},
        IdCase{"com.example.foo2", "com.example.foo", kExt},
        // never inside a word, never a shorter name
        IdCase{"xcom.example.foo", "com.example.foo", nullptr},
        IdCase{"1com.example.foo.plist", "com.example.foo", nullptr},
        IdCase{"\xc3\xa9"
               "com.example.foo",
               "com.example.foo", nullptr},
        IdCase{"com.example.fo", "com.example.foo", nullptr},
        IdCase{"com.example", "com.example.foo", nullptr},
        // two labels: whole names only
        IdCase{"io.mpv", "io.mpv", kWhole}, IdCase{"IO.MPV.plist", "io.mpv", kWhole},
        IdCase{"io.mpv.savedState", "io.mpv", kWhole},
        IdCase{"io.mpv.binarycookies", "io.mpv", kWhole}, IdCase{"io.mpv.sfl3", "io.mpv", kWhole},
        IdCase{"group.io.mpv", "io.mpv", kWhole}, IdCase{"ABCDE12345.io.mpv", "io.mpv", kWhole},
        IdCase{"2BUA8C4S2C.com.1password", "com.1password", kWhole},
        IdCase{"io.mpv.0A1B2C3D-1111-2222-3333-444455556666.plist", "io.mpv", kWhole},
        IdCase{"io.mpv.001122aabbcc.plist", "io.mpv", kWhole},
        IdCase{"io.mpv.helper", "io.mpv", nullptr},
        IdCase{"io.mpv.helper.plist", "io.mpv", nullptr}, IdCase{"io.mpvx", "io.mpv", nullptr},
        IdCase{"io.mpv-launcher", "io.mpv", nullptr}, IdCase{"org.io.mpv", "io.mpv", nullptr},
        IdCase{"io.mpv.txt", "io.mpv", nullptr}, IdCase{"io.mpv.plist.bak", "io.mpv", nullptr},
        IdCase{"abcde12345.io.mpv", "io.mpv", nullptr},
        IdCase{"io.mpv.0A1B2C3D.plist", "io.mpv", nullptr},
        IdCase{"com.google.Chrome.plist", "com.google", nullptr},
        IdCase{"com.apple.Safari", "com.apple", nullptr},
        // keys that are no identifier match nothing
        IdCase{"foo", "foo", nullptr}, IdCase{"com..foo", "com..foo", nullptr},
        IdCase{".com.foo", ".com.foo", nullptr}, IdCase{"com.foo.", "com.foo.", nullptr},
        IdCase{"com.foo bar", "com.foo bar", nullptr}, IdCase{"x", "", nullptr}));

// inside is true for the folder itself as well as for what lies below it.
struct PathCase {
    const char* path;
    const char* folder;
    bool inside;
};

class PathRule : public ::testing::TestWithParam<PathCase> {};

// Works on the text of the two paths alone; none of them has to exist on the disk.
TEST_P(PathRule, InsideAtAPathBoundary) {
    const PathCase& c = GetParam();
    EXPECT_EQ(is_inside_path(c.path, c.folder), c.inside) << c.path << " in " << c.folder;
}

// Paths are compared step by step, so Foo.app2 is not in Foo.app. A folder one step deep, or the
// root, holds nothing here: /Applications as a key would claim every application, and
// /Applications/Foo.app/.. comes down to just that. In /Applications/Foo.app/Contents/../../../x
// the three steps up undo all three names and leave /x, which is outside. A path that climbs above
// the root is refused even when it comes back, while "..x" is an ordinary name.
INSTANTIATE_TEST_SUITE_P(
    Table, PathRule,
    ::testing::Values(
        PathCase{"/Applications/Foo.app/Contents/MacOS/foo", "/Applications/Foo.app", true},
        PathCase{"/Applications/Foo.app", "/Applications/Foo.app", true},
        PathCase{"/applications/foo.APP/Contents/MacOS/foo", "/Applications/Foo.app", true},
        PathCase{"/Applications/Foo.app/x", "/Applications/Foo.app/", true},
        PathCase{"/Applications/Foo.app2/Contents/MacOS/foo", "/Applications/Foo.app", false},
        PathCase{"/Applications/Foo.app.bak/x", "/Applications/Foo.app", false},
        PathCase{"/Volumes/X/Applications/Foo.app/x", "/Applications/Foo.app", false},
        PathCase{"/Applications/Foo", "/Applications/Foo.app", false},
        PathCase{"/Applications/Foo.app/x", "/Applications", false}, PathCase{"/x", "/", false},
        PathCase{"/Applications/Foo.app/x", "", false},
        // "." and ".." count as the steps they are, never as text
        PathCase{"/Applications/Foo.app/../../etc", "/Applications/Foo.app", false},
        PathCase{"/Applications/Foo.app/../Bar.app/x", "/Applications/Foo.app", false},
        PathCase{"/Applications/Foo.app/Contents/../../../x", "/Applications/Foo.app", false},
        PathCase{"/Applications/Foo.app/../../../../Applications/Foo.app/x",
                 "/Applications/Foo.app", false}, // climbs above the root on the way
        PathCase{"/Applications/./Foo.app//Contents/./MacOS/foo", "/Applications/Foo.app", true},
        PathCase{"/Applications/Foo.app/Contents/../Contents/MacOS/foo", "/Applications/Foo.app",
                 true},
        PathCase{"/Applications/Foo.app/x", "/Applications/Bar.app/../Foo.app", true},
        PathCase{"/Applications/Foo.app/..x/y", "/Applications/Foo.app", true},
        PathCase{"/Applications/Bar.app/x", "/Applications/Foo.app/..", false}));

// A Mac volume ignores case and Unicode normal form: HFS+ stores names decomposed.
TEST(SameName, CaseAndNormalFormIgnored) {
    // The first spelling has one code point for the letter with its dots, the second a plain U
    // followed by the combining mark U+0308.
    EXPECT_TRUE(same_name("\u00dcbersicht", "U\u0308bersicht"));
    // Form and case differ at once here, so handling one of them without the other is not enough.
    EXPECT_TRUE(same_name("u\u0308bersicht", "\u00dcBERSICHT"));
    EXPECT_TRUE(same_name("discord", "Discord"));
    // The dots still count: the marks are brought to one form, not removed.
    EXPECT_FALSE(same_name("Ubersicht", "\u00dcbersicht"));
    EXPECT_FALSE(same_name("Foo", "Foo "));
}

// A name and whether it belongs to the system, which decides that no application may claim it.
struct SystemCase {
    const char* name;
    bool system;
};

class SystemNameRule : public ::testing::TestWithParam<SystemCase> {};

// The false cases matter as much as the true ones: a name wrongly taken for the system's would
// leave an application's own leftovers behind.
TEST_P(SystemNameRule, TheSystemsNamesAndIdentifiersAndNothingElse) {
    EXPECT_EQ(is_system_name(GetParam().name), GetParam().system) << GetParam().name;
}

// Plain names must match whole, case aside, so "SC Info 2" is free. Identifiers match at a
// separator but not by further letters: com.apple.TCC covers com.apple.TCC.db and not
// com.apple.TCCx, and Safari's does not cover com.apple.SafariTechnologyPreview. The two-label
// com.apple covers its own whole names, such as com.apple.plist, so com.apple.foo is not the
// system's unless it is listed.
INSTANTIATE_TEST_SUITE_P(
    Table, SystemNameRule,
    ::testing::Values(
        // Apple's folders in the library places and /Users/Shared
        SystemCase{"SystemConfiguration", true}, SystemCase{"systemconfiguration", true},
        SystemCase{"OpenDirectory", true}, SystemCase{"Apple", true}, SystemCase{"ByHost", true},
        SystemCase{"MobileSync", true}, SystemCase{"AddressBook", true},
        SystemCase{"CallHistoryDB", true}, SystemCase{"Knowledge", true},
        SystemCase{"CloudDocs", true}, SystemCase{"SC Info", true}, SystemCase{"sc info", true},
        SystemCase{"CrashReporter", true}, SystemCase{".DS_Store", true},
        // the standard folders
        SystemCase{"Library", true}, SystemCase{"Application Support", true},
        SystemCase{"Preferences", true}, SystemCase{"Documents", true},
        // Apple's identifiers, at their boundaries
        SystemCase{"com.apple.TCC", true}, SystemCase{"COM.APPLE.TCC", true},
        SystemCase{"com.apple.TCC.db", true}, SystemCase{"group.com.apple.notes", true},
        SystemCase{"ABCDE12345.com.apple.Safari", true},
        SystemCase{"com.apple.iconservices.store", true},
        SystemCase{"com.apple.Safari.SafeBrowsing", true}, SystemCase{"com.apple", true},
        SystemCase{"com.apple.plist", true},
        // what applications may own
        SystemCase{"Foo", false}, SystemCase{"Apple Music Helper", false},
        SystemCase{"Applex", false}, SystemCase{"SC Info 2", false},
        SystemCase{"com.apple.foo", false}, SystemCase{"com.apple.iWork.Pages", false},
        SystemCase{"com.apple.SafariTechnologyPreview", false}, SystemCase{"com.apple.TCCx", false},
        SystemCase{"xcom.apple.TCC", false}, SystemCase{"com.example.tcc", false},
        SystemCase{"com.apple.dt.Xcode", false}, SystemCase{"", false}));

// Guards the list that the program carries: a bad line added to it shows up in rejected, and a
// section lost by a broken heading shows up in the counts.
TEST(SystemNames, TheBuiltInListIsWholeAndHoldsBothKinds) {
    const auto& list = cv::leftovers::system_names();
    EXPECT_EQ(list.rejected, std::vector<std::string>{});
    EXPECT_GE(list.names.size(), 50u);
    EXPECT_GE(list.identifiers.size(), 50u);
    for (const std::string& id : list.identifiers) {
        // The identifier rule matches nothing by a key of one label, so such an entry would
        // protect nothing.
        EXPECT_GE(cv::leftovers::label_count(id), 2u) << id;
    }
    for (const std::string& name : list.names) {
        EXPECT_TRUE(is_system_name(name)) << name;
    }
}

// A line counts for the section above it, and one before the first heading has none and is
// rejected. Comments and blank lines are skipped without being reported, Windows line ends are
// dropped, and the last line needs no line end.
TEST(SystemNames, ReadsSectionsAndRefusesWhatIsNoEntry) {
    const auto parsed = cv::leftovers::parse_system_names("outside\n"
                                                          "# a comment\n"
                                                          "[names]\r\n"
                                                          "Foo Bar\r\n"
                                                          "\n"
                                                          " padded\n"
                                                          "a/b\n"
                                                          "[identifiers]\n"
                                                          "com.example.x\n"
                                                          "not an identifier\n"
                                                          "com..x");
    EXPECT_EQ(parsed.names, std::vector<std::string>{"Foo Bar"});
    EXPECT_EQ(parsed.identifiers, std::vector<std::string>{"com.example.x"});
    // Rejected lines come back unchanged and in file order, which is why " padded" still has its
    // space.
    EXPECT_EQ(parsed.rejected, (std::vector<std::string>{"outside", " padded", "a/b",
                                                         "not an identifier", "com..x"}));
}

// Sets the path, identifiers and names, the first three members in their order; members after
// these keep their defaults. A change to the order of the members in Application would change what
// this fills.
Application app(std::string path, std::vector<std::string> ids, std::vector<std::string> names) {
    return Application{std::move(path), std::move(ids), std::move(names)};
}

// The application being removed in most tests below. Its second identifier extends the first, so
// an item can match two of its own keys.
const Application kFoo =
    app("/Applications/Foo.app", {"com.example.foo", "com.example.foo.share"}, {"Foo", "foo-bin"});

// others are the further applications installed; key is the one of kFoo's identifiers that should
// be given as the reason.
struct ClaimCase {
    const char* name;
    std::vector<Application> others;
    const char* key; // nullptr: not taken
};

class ClaimRule : public ::testing::TestWithParam<ClaimCase> {};

// Both sides match the item by the same identifier rule, and the item is taken when no other
// application has a longer matching key than the target.
TEST_P(ClaimRule, MostSpecificClaimWins) {
    const ClaimCase& c = GetParam();
    const Claims claims(kFoo, c.others);
    // The last argument lets identifiers of com.apple through; the place is handed on unchanged
    // into the reason.
    const auto d = claims.by_identifier(c.name, "/Users/jo/Library/Caches", true);
    if (c.key == nullptr) {
        EXPECT_FALSE(d) << c.name << " taken by " << d->reason.key;
        return;
    }
    ASSERT_TRUE(d) << c.name;
    EXPECT_EQ(d->reason.key, c.key);
    EXPECT_EQ(d->reason.place, "/Users/jo/Library/Caches");
    // None of the others is a second copy of kFoo, so what is taken is free to go.
    EXPECT_FALSE(d->kept);
}

// The rivals differ in how their keys relate to com.example.foo: this one goes on with letters,
// kFooPro after a hyphen, kSuite holds an identifier below it, and kVendor has just the two labels
// above it.
const Application kFoobar = app("/Applications/Foobar.app", {"com.example.foobar"}, {"Foobar"});
const Application kFooPro = app("/Applications/Foo Pro.app", {"com.example.foo-pro"}, {"Foo Pro"});
const Application kSuite =
    app("/Applications/Suite.app", {"com.example.suite", "com.example.foo.sync"}, {"Suite"});
const Application kVendor = app("/Applications/Vendor.app", {"com.example"}, {"Vendor"});

// For com.example.foobar.plist kFoo's key matches with 15 bytes as an extension; with kFoobar
// installed its 18 bytes win and the item is left. com.example.foo.syncer goes to kSuite, whose
// com.example.foo.sync has 20 bytes against 15. com.example.food.plist stays with kFoo, since
// kFoobar's key does not match it at all.
INSTANTIATE_TEST_SUITE_P(
    Table, ClaimRule,
    ::testing::Values(
        ClaimCase{"com.example.foo.plist", {kFoobar, kFooPro, kSuite, kVendor}, "com.example.foo"},
        ClaimCase{"com.example.foobar.plist", {}, "com.example.foo"},
        ClaimCase{"com.example.foobar.plist", {kFoobar}, nullptr},
        ClaimCase{"com.example.food.plist", {kFoobar}, "com.example.foo"},
        // a separator does not save an item from a more specific owner
        ClaimCase{"com.example.foo-pro.plist", {kFooPro}, nullptr},
        ClaimCase{"com.example.foo-pro.plist", {}, "com.example.foo"},
        // bundles inside other applications claim too
        ClaimCase{"com.example.foo.sync", {kSuite}, nullptr},
        ClaimCase{"com.example.foo.syncer", {kSuite}, nullptr},
        // the target's own bundles: the longest key is the reason
        ClaimCase{"com.example.foo.share.plist", {kSuite}, "com.example.foo.share"},
        ClaimCase{"com.example.foo.sharexyz", {}, "com.example.foo.share"},
        // the vendor's two-label namespace claims only its own whole names
        ClaimCase{"com.example.foobar", {kVendor}, "com.example.foo"},
        // the same install path is the target, not a second copy
        ClaimCase{"com.example.foo",
                  {app("/Applications/Foo.app", {"com.example.foo"}, {"Foo"})},
                  "com.example.foo"},
        ClaimCase{"com.other.app", {}, nullptr}));

// Where the last argument is false, an item of com.apple is refused even if the target carries
// that very identifier; other identifiers are not affected.
TEST(Claims, AppleIdentifiersStayOutWhereTheSystemKeepsItsOwn) {
    const Claims claims(app("/Applications/Foo.app", {"com.apple.foo", "com.example.foo"}, {}), {});
    EXPECT_TRUE(claims.by_identifier("com.apple.foo.plist", "p", true));
    EXPECT_FALSE(claims.by_identifier("com.apple.foo.plist", "p", false));
    EXPECT_TRUE(claims.by_identifier("com.example.foo.plist", "p", false));
}

// The system's names and identifiers are no keys, and what carries one is never taken, whichever
// of the target's keys matches it.
TEST(Claims, TheSystemsNamesAndIdentifiersAreNeitherKeysNorItems) {
    // A target whose bundle claims the system's names: two of its identifiers and both names are
    // the system's. com.apple.T is not, and so it remains a key.
    const Claims claims(
        app("/Applications/SystemConfiguration.app",
            {"com.apple.TCC", "com.example.sc", "com.apple.iconservices", "com.apple.T"},
            {"SystemConfiguration", "ByHost"}),
        {});
    EXPECT_FALSE(claims.is_identifier_key("com.apple.TCC"));
    EXPECT_FALSE(claims.is_identifier_key("com.apple.iconservices"));
    EXPECT_TRUE(claims.is_identifier_key("com.example.sc"));
    EXPECT_FALSE(claims.is_name_key("SystemConfiguration"));
    EXPECT_FALSE(claims.is_name_key("ByHost"));
    // Refusing the keys is not enough. com.apple.T is a valid key that would reach com.apple.TCC
    // and com.apple.Terminal.savedState by further letters, so the item's own name has to be
    // checked as well.
    for (const char* item : {"com.apple.TCC", "com.apple.TCC.db", "com.apple.iconservices.store",
                             "group.com.apple.TCC", "com.apple.Terminal.savedState"}) {
        EXPECT_FALSE(claims.by_identifier(item, "p", true)) << item;
    }
    EXPECT_FALSE(claims.by_name("ByHost", "p"));
    EXPECT_FALSE(claims.by_name("systemconfiguration", "p"));
    // what the keys that are the application's own find is still taken
    EXPECT_TRUE(claims.by_identifier("com.example.sc.plist", "p", true));
    // The same short key does take com.apple.Tools, which is not the system's: the check looks at
    // the item and does not shut out com.apple as a whole.
    EXPECT_TRUE(claims.by_identifier("com.apple.Tools", "p", true));
}

// A name is a key only when it is the application's alone: not another application's
// identifier, nor a name that holds one by the identifier rule.
TEST(Claims, ANameThatIsAnotherApplicationsIdentifierIsNoKey) {
    const Application slack =
        app("/Applications/Slack.app", {"com.tinyspeck.slackmacgap"}, {"Slack"});
    // A bundle can carry any name it likes. Without this rule, one that calls itself
    // com.tinyspeck.slackmacgap would take Slack's folders by exact name, past the comparison of
    // identifiers.
    const Claims claims(app("/Applications/Impostor.app", {"com.example.impostor"},
                            {"Impostor", "com.tinyspeck.slackmacgap",
                             "com.tinyspeck.slackmacgap.ShipIt", "com.tinyspeck.slackmacgapx"}),
                        {slack});
    // Covers the identifier itself, the same in other case, with a part added after a dot and with
    // a letter added.
    for (const char* name : {"com.tinyspeck.slackmacgap", "COM.TINYSPECK.SLACKMACGAP",
                             "com.tinyspeck.slackmacgap.ShipIt", "com.tinyspeck.slackmacgapx"}) {
        EXPECT_FALSE(claims.is_name_key(name)) << name;
        EXPECT_FALSE(claims.by_name(name, "p")) << name;
    }
    EXPECT_TRUE(claims.is_name_key("Impostor"));
    EXPECT_TRUE(claims.by_name("impostor", "p"));
    // Alone, the same names are the application's own.
    const Claims alone(
        app("/Applications/Impostor.app", {"com.example.impostor"}, {"com.tinyspeck.slackmacgap"}),
        {});
    EXPECT_TRUE(alone.by_name("com.tinyspeck.slackmacgap", "p"));
}

// The copy is recognized by its identifier in other case. Shared items are still found but marked
// as kept, since the copy goes on using them.
TEST(Claims, SecondCopyKeepsEverythingButWhatLiesInTheRemovedBundle) {
    const Application copy = app("/Users/jo/Applications/Foo.app", {"COM.EXAMPLE.FOO"}, {"Foo"});
    const Claims claims(kFoo, {kFoobar, copy});
    // Must hold before the rest means anything: the copy is the reason behind each kept mark
    // below.
    ASSERT_EQ(claims.other_copy(), "/Users/jo/Applications/Foo.app");

    const auto by_id = claims.by_identifier("com.example.foo.plist", "p", true);
    ASSERT_TRUE(by_id);
    ASSERT_TRUE(by_id->kept);
    // The text shown to the user has to name the copy that still needs the item.
    EXPECT_NE(by_id->kept->find("/Users/jo/Applications/Foo.app"), std::string::npos);
    // the copy's presence does not hand over what others claim
    EXPECT_FALSE(claims.by_identifier("com.example.foobar.plist", "p", true));

    const auto by_name = claims.by_name("FOO", "p");
    ASSERT_TRUE(by_name);
    EXPECT_TRUE(by_name->kept);

    // A background job is judged by where its program lies, so decide takes the program's path
    // beside the reason.
    const cv::leftovers::Reason job{"/Applications/Foo.app", "inside path", "p"};
    // This program goes with the bundle, so the job could not run any more and is not kept for the
    // copy. The program in the next check remains, and the copy may still use it.
    EXPECT_FALSE(claims.decide(job, "/Applications/Foo.app/Contents/MacOS/agent").kept);
    EXPECT_TRUE(claims.decide(job, "/Users/jo/Library/Application Support/Foo/agent").kept);

    // The same job and the same program without a second copy: nothing is kept.
    const Claims alone(kFoo, {kFoobar});
    EXPECT_FALSE(alone.other_copy());
    EXPECT_FALSE(alone.decide(job, "/Users/jo/Library/Application Support/Foo/agent").kept);
}

// A name has no length to settle a dispute as identifiers do, so a name that two applications
// share goes to neither.
TEST(Claims, ExactNamesBelongToTheOnlyApplicationOfThatName) {
    const Claims alone(kFoo, {kFoobar});
    const auto d = alone.by_name("foo-bin", "/Users/jo/Library/Logs");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->reason,
              (cv::leftovers::Reason{"foo-bin", "exact name", "/Users/jo/Library/Logs"}));
    EXPECT_TRUE(alone.by_name("FOO", "p"));
    EXPECT_FALSE(alone.by_name("Foo2", "p"));
    // Names match whole: the bundle's file name with its ending is not the name Foo.
    EXPECT_FALSE(alone.by_name("Foo.app", "p"));

    const Claims shared(kFoo, {app("/Applications/Other.app", {"com.other.x"}, {"Other", "Foo"})});
    EXPECT_FALSE(shared.by_name("Foo", "p"));
    // Losing one shared name does not cost the application its others.
    EXPECT_TRUE(shared.by_name("foo-bin", "p"));
    EXPECT_FALSE(shared.name_is_only_ours("foo"));
}

// A vendor's folder is named by the second label of the application's identifier; its product
// folder by a name of the application, or that name without the vendor's word.
TEST(VendorFolders, TheVendorsWordAndTheProductsNames) {
    using cv::leftovers::product_names;
    using cv::leftovers::vendor_of;
    EXPECT_EQ(vendor_of("com.google.Chrome"), "google");
    EXPECT_EQ(vendor_of("org.mozilla.firefox"), "mozilla");
    EXPECT_EQ(vendor_of("com.jetbrains.toolbox.helper"), "jetbrains");
    // A vendor needs an identifier of three labels. A vendor label that is the system's own name,
    // such as apple or Library in whatever case, gives none, as it would point at a folder of the
    // system's.
    for (const char* none : {"io.mpv", "com.apple.Safari", "COM.APPLE.iWork.Pages",
                             "com.Library.app", "org.apple.x", "not an identifier", ""}) {
        EXPECT_EQ(vendor_of(none), std::nullopt) << none;
    }
    using Names = std::vector<std::string>;
    // The names as given come first, then the shortened ones, and a repeated name is listed once.
    EXPECT_EQ(product_names({"Google Chrome", "Google Chrome"}, "google"),
              (Names{"Google Chrome", "Chrome"}));
    // Space and hyphen both end the vendor's word. The second name would shorten to "toolbox",
    // which is dropped because names that differ in case alone count as the same and "Toolbox"
    // came first.
    EXPECT_EQ(product_names({"JetBrains Toolbox", "jetbrains-toolbox"}, "jetbrains"),
              (Names{"JetBrains Toolbox", "jetbrains-toolbox", "Toolbox"}));
    EXPECT_EQ(product_names({"Firefox", "firefox"}, "mozilla"), (Names{"Firefox"}));
    // The vendor's word is removed from the front of a name, not from its end.
    EXPECT_EQ(product_names({"Drive for Google"}, "google"), (Names{"Drive for Google"}));
    // a word that only starts with the vendor's, the vendor's word alone
    EXPECT_EQ(product_names({"Googler", "Google"}, "google"), (Names{"Googler"}));
}

TEST(Claims, AVendorsNamespaceIsOthersWhileAnotherOfItsApplicationsIsInstalled) {
    const Application chrome = app("/Applications/Google Chrome.app", {"com.google.Chrome"}, {});
    // Its first identifier lies outside com.google; the one that counts is the second, so every
    // identifier of an application has to be looked at.
    const Application drive = app("/Applications/Google Drive.app",
                                  {"com.example.drive", "com.google.drivefs.helper"}, {});
    const Application googler = app("/Applications/Googler.app", {"com.googler.app"}, {});
    const Application copy =
        app("/Users/jo/Applications/Google Chrome.app", {"com.google.Chrome"}, {});
    EXPECT_TRUE(Claims(chrome, {drive}).namespace_is_others("com.google"));
    // An identifier equal to the namespace itself, in other case, counts as lying in it.
    EXPECT_TRUE(Claims(chrome, {app("/Applications/G.app", {"COM.GOOGLE"}, {})})
                    .namespace_is_others("com.google"));
    // com.googler is not below com.google, as the label has to end there. The copy shares Chrome's
    // identifier and is the same application, so it does not count as another one of the vendor's.
    EXPECT_FALSE(Claims(chrome, {googler, copy}).namespace_is_others("com.google"));
    EXPECT_FALSE(Claims(chrome, {}).namespace_is_others("com.google"));
}

} // namespace
