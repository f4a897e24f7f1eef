/*
 * Checks the rules that sort an application into a vendor family, hide it from the list, and count
 * the families. The first two are functions of path, name and publisher, so the cases are tables
 * of these three texts with the expected answer. The hiding rules are also driven from a table of
 * their own, which puts each pattern into the right field, into a longer text and into the wrong
 * field. The family counters are static and shared by the whole process, so their test resets them
 * at the end.
 */
#include "app/inventory/lib_TargetInstalledAppInfoEx.h"
#include "cv/build_settings.h"

#include <cctype>
#include <iterator>
#include <string_view>

#include <gtest/gtest.h>

namespace cv {
namespace {

using Ex = lib_TargetInstalledAppInfoEx;

// Serves two suites: `expected` is a family name for Classification, and "hide" or "show" for
// Visibility. The label becomes part of the test's name, so it must be unique within its table and
// made of letters, digits or underscores.
struct AppCase {
    const char* label;
    std::string path;
    std::string name;
    std::string publisher;
    const char* expected;
};

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of AppCase. Without
// it a failing case is shown as raw bytes.
void PrintTo(const AppCase& c, std::ostream* os) {
    *os << c.path << " | " << c.name << " | " << c.publisher;
}

class Classification : public ::testing::TestWithParam<AppCase> {};

TEST_P(Classification, FamilyOfTheBundle) {
    const AppCase& c = GetParam();
    EXPECT_EQ(Ex::fun_TIAIE_GetApp_Classification(c.path, c.name, c.publisher), c.expected);
}

// Order and boundaries matter here. Maya.app with the publisher "com.apple.maya" matches two
// families and must get "Autodesk", so that test comes before the one for Apple.
// "com.applesoft.Foo" shares the letters of "com.apple" but not the dot after them, and stays
// "N/A".
INSTANTIATE_TEST_SUITE_P(
    Families, Classification,
    ::testing::Values(
        AppCase{"AdobeInVendorFolder",
                "/Applications/Adobe Photoshop 2024/Adobe Photoshop 2024.app", "Photoshop",
                "com.adobe.Photoshop", "Adobe"},
        AppCase{"AdobeCaseInsensitive", "/Applications/adobe xd.app", "XD", "x", "Adobe"},
        AppCase{"CreativeCloud", "/Applications/Utilities/Creative Cloud.app", "N/A", "N/A",
                "Adobe"},
        AppCase{"AutodeskBeatsApple", "/Applications/Maya.app", "Maya", "com.apple.maya",
                "Autodesk"},
        AppCase{"AutodeskEagle", "/Applications/EAGLE/eagle.app", "eagle", "x.y", "Autodesk"},
        AppCase{"AppleByIdentifier", "/System/Applications/Notes.app", "Notes", "com.apple.Notes",
                "Apple"},
        AppCase{"AppleNeedsTheDot", "/Applications/Foo.app", "Foo", "com.applesoft.Foo", "N/A"},
        // Only the file name counts for Adobe and Autodesk, never the display name.
        AppCase{"NameIsNotLookedAt", "/Applications/Editor.app", "Adobe Photoshop", "com.example",
                "N/A"},
        // The extension is dropped before the test; a folder name is not looked at.
        AppCase{"FolderIsNotLookedAt", "/Applications/Maya Tools/Helper.app", "Helper", "h.h",
                "N/A"},
        AppCase{"NothingKnown", "/Applications/Foo.app", "N/A", "N/A", "N/A"}),
    [](const auto& p) { return std::string(p.param.label); });

// The plain tests below use the name Visibility too. They do not clash, because the parameterised
// ones are registered under the prefix GeneralInstallerRule/.
class Visibility : public ::testing::TestWithParam<AppCase> {};

TEST_P(Visibility, HiddenOrShown) {
    const AppCase& c = GetParam();
    // The std::string makes this a comparison of text; two const char pointers would be compared
    // by address.
    EXPECT_EQ(Ex::fun_TIAIE_App_IsNoShow(c.path, c.name, c.publisher),
              std::string(c.expected) == "hide");
}

// One row per hiding rule, in the rules' order: the field each looks at, and whether it wants the
// whole text (equals, ignoring case and digit-run width) or a part of it (contains).
struct NoShowRule {
    // Serves the failure messages; no test looks a rule up by it.
    int number;
    const char* field; // "path", "name" or "publisher"
    bool equals;
    std::string pattern;
};

// A new hiding rule needs a row here and a higher count in EveryRuleHidesItsPatternInAnyCase. Path
// patterns name the folder and the bundle without its extension, as with_field adds ".app".
const NoShowRule kRules[] = {
    {1, "publisher", true, settings::AppIdentifier},
    {2, "name", true, "Clearvane"},
    {3, "publisher", true, "com.adobe.ccd.helper"},
    {4, "name", true, "CC Troubleshooter"},
    {5, "name", true, "Creative Cloud Desktop App"},
    {6, "publisher", false, "com.autodesk.Remove"},
    {7, "name", true, "Remove Autodesk Fusion 360"},
    {8, "name", true, "Backburner Monitor"},
    {9, "name", true, "Autodesk Open Clip Creator Utility"},
    {10, "name", true, "ADPClientService"},
    {11, "publisher", false, "com.COMODO.Diagno"},
    {12, "publisher", false, "com.COMODO.Scan-Items"},
    {13, "publisher", true, "com.COMODO.Software-Update"},
    {14, "publisher", false, "com.COMODO.Uninstall"},
    {15, "publisher", true, "com.COMODO.View-Logs"},
    {16, "path", false, "Wacom Tablet.localized/Android File Transfer"},
    {17, "path", false, "Wacom Tablet.localized/Wacom Desktop Center"},
    {18, "path", false, "Wacom Tablet.localized/Wacom Display Settings"},
    {19, "publisher", true, "net.maxon.python"},
    {20, "publisher", true, "net.maxon.cinema4dclient"},
    {21, "publisher", true, "net.maxon.cinema4dserver"},
    {22, "publisher", true, "net.maxon.Cineware"},
    {23, "publisher", true, "net.maxon.commandline"},
    {24, "path", false, "Sophos/Sophos Network Extension"},
    {25, "path", false, "Sophos/Sophos Scan"},
    {26, "path", false, "Sophos/Remove Sophos Home"},
    {27, "publisher", true, "com.razerzone.synapse.uninstaller"},
    {28, "name", true, "Remove Sophos Anti-Virus"},
    {29, "name", true, "LayOut"},
    {30, "name", true, "Style Builder"},
    {31, "publisher", true, "com.samsung.Uninstall"},
    {32, "publisher", true, "com.sony.SonyCreativeSoftware.Convrt"},
    {33, "name", true, "TechTool Protection"},
    {34, "name", true, "SupportTool"},
    {35, "publisher", true, "logitech.Unifying-Installer"},
    {36, "name", true, "Movavi Sound Grabber Uninstaller"},
    {37, "name", true, "EPSON Scan Settings"},
    {38, "name", true, "Uninstall K9 Web Protection"},
    {39, "path", false, "Net Nanny/Uninstall Net Nanny"},
};

// Puts text into the rule's field of an otherwise unremarkable application that no rule hides.
AppCase with_field(const NoShowRule& rule, const std::string& text) {
    // Starting from values no rule matches means that a hidden result can come from the replaced
    // field alone. The callers read the three texts and not `expected`.
    AppCase c{"", "/Applications/Foo.app", "Foo", "com.example.foo", "hide"};
    if (std::string_view(rule.field) == "path") {
        // For rule 25 this gives "/Applications/Sophos/Sophos Scan.app", which holds the pattern
        // as a part.
        c.path = "/Applications/" + text + ".app";
    } else if (std::string_view(rule.field) == "name") {
        c.name = text;
    } else {
        c.publisher = text;
    }
    return c;
}

// Turns "LayOut" into "lAYoUT"; digits and punctuation stay as they are.
std::string swap_case(std::string s) {
    for (char& ch : s) {
        // std::isupper and its relatives are undefined for negative values, which a plain char can
        // hold.
        const auto u = static_cast<unsigned char>(ch);
        ch = static_cast<char>(std::isupper(u) ? std::tolower(u) : std::toupper(u));
    }
    return s;
}

TEST(Visibility, EveryRuleHidesItsPatternInAnyCase) {
    // Guards the table itself: a row lost or added by mistake would otherwise change the coverage
    // without a failure.
    ASSERT_EQ(std::size(kRules), 39u);
    for (const NoShowRule& rule : kRules) {
        SCOPED_TRACE("rule " + std::to_string(rule.number));
        for (const std::string& text : {rule.pattern, swap_case(rule.pattern)}) {
            const AppCase c = with_field(rule, text);
            EXPECT_TRUE(Ex::fun_TIAIE_App_IsNoShow(c.path, c.name, c.publisher)) << text;
        }
    }
}

TEST(Visibility, EqualsRulesWantTheWholeTextContainsRulesAPart) {
    for (const NoShowRule& rule : kRules) {
        SCOPED_TRACE("rule " + std::to_string(rule.number));
        // For rule 29 the name becomes "xLayOutx", which is no longer equal and must be shown,
        // while a contains rule still finds its part. For name and publisher rules the bundle
        // stays directly in /Applications, so names with "Uninstall" in them are not caught by the
        // general installer rule instead.
        const AppCase longer = with_field(rule, "x" + rule.pattern + "x");
        EXPECT_EQ(Ex::fun_TIAIE_App_IsNoShow(longer.path, longer.name, longer.publisher),
                  !rule.equals);
    }
}

TEST(Visibility, OnlyTheRulesFieldCounts) {
    for (const NoShowRule& rule : kRules) {
        if (std::string_view(rule.field) == "path") {
            continue; // paths are long enough that a name or publisher never lands there
        }
        SCOPED_TRACE("rule " + std::to_string(rule.number));
        // Swaps the two fields: a name pattern goes in as the publisher and a publisher pattern as
        // the name. "LayOut" as a publisher, for example, must hide nothing.
        const bool in_name = std::string_view(rule.field) == "name";
        const std::string name = in_name ? "Foo" : rule.pattern;
        const std::string publisher = in_name ? rule.pattern : "com.example.foo";
        EXPECT_FALSE(Ex::fun_TIAIE_App_IsNoShow("/Applications/Foo.app", name, publisher));
    }
}

// "0360" and "360" have the same value, so the longer spelling still matches rule 7. 361 is
// another value and does not.
TEST(Visibility, DigitRunsCompareByValue) {
    EXPECT_TRUE(
        Ex::fun_TIAIE_App_IsNoShow("/Applications/F.app", "Remove Autodesk Fusion 0360", "x.y"));
    EXPECT_FALSE(
        Ex::fun_TIAIE_App_IsNoShow("/Applications/F.app", "Remove Autodesk Fusion 361", "x.y"));
}

// Hiding takes both a display name that speaks of installing and a suitable place. Directly in
// /Applications an installer stays visible, but in a folder below it, or in a user's own
// Applications folder, it is hidden. The file name has no say: Installer.app with the name "Setup"
// is shown.
INSTANTIATE_TEST_SUITE_P(
    GeneralInstallerRule, Visibility,
    ::testing::Values(
        AppCase{"InstallerInVendorFolder", "/Applications/Vendor/Foo Installer.app",
                "Foo Installer", "v.i", "hide"},
        AppCase{"UninstallerInUserApps", "/Users/jo/Applications/Foo Uninstall.app",
                "Foo Uninstall", "v.u", "hide"},
        AppCase{"SystemApplicationsQualify", "/System/Applications/Utilities/Install Foo.app",
                "install foo", "v.u", "hide"},
        AppCase{"InstallerDirectlyInApplications", "/Applications/Foo Installer.app",
                "Foo Installer", "v.i", "show"},
        AppCase{"InstallerOutsideApplications", "/Users/jo/Desktop/Foo/Foo Installer.app",
                "Foo Installer", "v.i", "show"},
        AppCase{"FileNameDoesNotCountOnlyTheName", "/Applications/Vendor/Installer.app", "Setup",
                "v.i", "show"},
        AppCase{"PlainAppInVendorFolder", "/Applications/Vendor/Foo.app", "Foo", "v.f", "show"},
        AppCase{"NotAvailableMatchesNoNameRule", "/Applications/Foo.app", "N/A", "N/A", "show"}),
    [](const auto& p) { return std::string(p.param.label); });

TEST(FamilyCounters, RecountSetAndRead) {
    // Sets the classification alone, since that is the field the recount goes by.
    auto make = [](const char* family) {
        auto r = std::make_shared<lib_TargetInstalledAppInfo>();
        r->setMpu_str_Classification(family);
        return r;
    };
    const std::vector<AppRecord> list{make("Adobe"), make("Autodesk"), make("Adobe"), make("Apple"),
                                      make("N/A")};
    // Raises the counter by one first. A recount that added to the old value would then give 3 and
    // not 2.
    Ex::fun_TIAIE_SetCount_For_Adobe(true); // a recount starts again from 0
    Ex::fun_TIAIE_AllCount_For_Adobe(list);
    Ex::fun_TIAIE_AllCount_For_Autodesk(list);
    EXPECT_EQ(Ex::fun_TIAIE_GetCount_For_Adobe(), 2);
    EXPECT_EQ(Ex::fun_TIAIE_GetCount_For_Autodesk(), 1);

    Ex::fun_TIAIE_SetCount_For_Adobe(false);
    Ex::fun_TIAIE_SetCount_For_Autodesk(false);
    // The second decrement takes the counter from 0 to -1: there is no floor at zero, so callers
    // have to keep their calls balanced.
    Ex::fun_TIAIE_SetCount_For_Autodesk(false);
    EXPECT_EQ(Ex::fun_TIAIE_GetCount_For_Adobe(), 1);
    EXPECT_EQ(Ex::fun_TIAIE_GetCount_For_Autodesk(), -1);

    // The counters outlive this test, so the reset also keeps its -1 away from tests that run
    // later in the same process.
    Ex::fun_TIAIE_InitCount_For_Adobe();
    Ex::fun_TIAIE_InitCount_For_Autodesk();
    EXPECT_EQ(Ex::fun_TIAIE_GetCount_For_Adobe(), 0);
    EXPECT_EQ(Ex::fun_TIAIE_GetCount_For_Autodesk(), 0);
}

} // namespace
} // namespace cv
