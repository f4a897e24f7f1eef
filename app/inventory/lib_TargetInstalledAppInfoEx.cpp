/*
 * Judges a scanned bundle from three strings (path, name and publisher): one chain of calls gives
 * its vendor family, another says whether the list leaves it out. The constant tables at the top
 * are turned into text::Pattern objects on first use and then shared, and each tested string
 * becomes a text::Matcher that is run against them. The scanner asks for these verdicts from
 * several threads at once. The two family counters are plain globals: an AllCount call sets one
 * from a list, and SetCount then moves it by one at a time.
 */
#include "app/inventory/lib_TargetInstalledAppInfoEx.h"

#include "cv/build_settings.h"
#include "platform/text/text.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace cv {
namespace {

// The values double as indexes into the fields array of fun_TIAIE_App_IsNoShow, so their order
// must stay the same as there.
enum class Field { Path, Name, Publisher };
enum class Test { Equals, Contains };

// Plain constant data, which lets the table be constexpr. PreparedRule repeats these members with
// a built text::Pattern, so a new member has to go into both structs and into the copy made in
// no_show_rules.
struct Rule {
    Field field;
    Test test;
    const char* pattern;
};

// The hidden helpers, uninstallers and tools of other vendors, tried in this order.
constexpr std::array kNoShowRules{
    Rule{Field::Publisher, Test::Equals, settings::AppIdentifier},
    Rule{Field::Name, Test::Equals, "Clearvane"},
    Rule{Field::Publisher, Test::Equals, "com.adobe.ccd.helper"},
    Rule{Field::Name, Test::Equals, "CC Troubleshooter"},
    Rule{Field::Name, Test::Equals, "Creative Cloud Desktop App"},
    Rule{Field::Publisher, Test::Contains, "com.autodesk.Remove"},
    Rule{Field::Name, Test::Equals, "Remove Autodesk Fusion 360"},
    Rule{Field::Name, Test::Equals, "Backburner Monitor"},
    Rule{Field::Name, Test::Equals, "Autodesk Open Clip Creator Utility"},
    Rule{Field::Name, Test::Equals, "ADPClientService"},
    Rule{Field::Publisher, Test::Contains, "com.COMODO.Diagno"},
    Rule{Field::Publisher, Test::Contains, "com.COMODO.Scan-Items"},
    Rule{Field::Publisher, Test::Equals, "com.COMODO.Software-Update"},
    Rule{Field::Publisher, Test::Contains, "com.COMODO.Uninstall"},
    Rule{Field::Publisher, Test::Equals, "com.COMODO.View-Logs"},
    Rule{Field::Path, Test::Contains, "Wacom Tablet.localized/Android File Transfer"},
    Rule{Field::Path, Test::Contains, "Wacom Tablet.localized/Wacom Desktop Center"},
    Rule{Field::Path, Test::Contains, "Wacom Tablet.localized/Wacom Display Settings"},
    Rule{Field::Publisher, Test::Equals, "net.maxon.python"},
    Rule{Field::Publisher, Test::Equals, "net.maxon.cinema4dclient"},
    Rule{Field::Publisher, Test::Equals, "net.maxon.cinema4dserver"},
    Rule{Field::Publisher, Test::Equals, "net.maxon.Cineware"},
    Rule{Field::Publisher, Test::Equals, "net.maxon.commandline"},
    Rule{Field::Path, Test::Contains, "Sophos/Sophos Network Extension"},
    Rule{Field::Path, Test::Contains, "Sophos/Sophos Scan"},
    Rule{Field::Path, Test::Contains, "Sophos/Remove Sophos Home"},
    Rule{Field::Publisher, Test::Equals, "com.razerzone.synapse.uninstaller"},
    Rule{Field::Name, Test::Equals, "Remove Sophos Anti-Virus"},
    Rule{Field::Name, Test::Equals, "LayOut"},
    Rule{Field::Name, Test::Equals, "Style Builder"},
    Rule{Field::Publisher, Test::Equals, "com.samsung.Uninstall"},
    Rule{Field::Publisher, Test::Equals, "com.sony.SonyCreativeSoftware.Convrt"},
    Rule{Field::Name, Test::Equals, "TechTool Protection"},
    Rule{Field::Name, Test::Equals, "SupportTool"},
    Rule{Field::Publisher, Test::Equals, "logitech.Unifying-Installer"},
    Rule{Field::Name, Test::Equals, "Movavi Sound Grabber Uninstaller"},
    Rule{Field::Name, Test::Equals, "EPSON Scan Settings"},
    Rule{Field::Name, Test::Equals, "Uninstall K9 Web Protection"},
    Rule{Field::Path, Test::Contains, "Net Nanny/Uninstall Net Nanny"},
};
// Adding or dropping a rule stops the build until this number is changed too.
static_assert(kNoShowRules.size() == 39);

// Each entry is searched for inside the bundle's file name, so "Adobe Photoshop" also takes in
// "Adobe Photoshop 2024". The size is written by hand: one entry too many does not compile, but
// one too few does and leaves an empty pattern at the end, so change 22 together with the list.
constexpr std::array<std::string_view, 22> kAdobePatterns{
    "Adobe Acrobat",
    "Adobe After Effects",
    "Adobe Animate",
    "Adobe Audition",
    "Adobe Character Animator",
    "Adobe Dimension",
    "Adobe Dreamweaver",
    "Adobe Illustrator",
    "Adobe InCopy",
    "Adobe InDesign",
    "Adobe Lightroom Classic",
    "Adobe Media Encoder",
    "Adobe Photoshop",
    "Adobe Premiere Pro",
    "Adobe Substance 3D Designer",
    "Adobe Substance 3D Painter",
    "Adobe Substance 3D Sampler",
    "Adobe Substance 3D Stager",
    "Adobe XD",
    "Creative Cloud",
    "Adobe UXP Developer Tool",
    "Adobe Bridge",
};

constexpr std::array<std::string_view, 7> kAutodeskPatterns{
    "AutoCAD", "AutoCAD LT", "Autodesk Fusion", "EAGLE", "Flame", "Maya", "Mudbox",
};

// The bundle's file name without its extension: the family tests look at nothing else.
std::string bundle_base_name(const std::string& path) {
    return text::deleting_path_extension(text::last_path_component(path));
}

// The tables folded once: every scanned application is tested against all of them.
template <std::size_t N>
std::vector<text::Pattern> prepare(const std::array<std::string_view, N>& patterns) {
    // The iterator pair builds one text::Pattern from each entry, in table order.
    return {patterns.begin(), patterns.end()};
}

// Built on the first call. Other threads wait while a local static is being initialized, which
// matters because the scanner classifies bundles on several threads. The reference stays valid
// until the program ends.
const std::vector<text::Pattern>& adobe_patterns() {
    static const std::vector<text::Pattern> prepared = prepare(kAdobePatterns);
    return prepared;
}

const std::vector<text::Pattern>& autodesk_patterns() {
    static const std::vector<text::Pattern> prepared = prepare(kAutodeskPatterns);
    return prepared;
}

struct PreparedRule {
    Field field;
    Test test;
    text::Pattern pattern;
};

const std::vector<PreparedRule>& no_show_rules() {
    // The lambda runs once, on the first call, and lets the vector be filled in a loop and still
    // be const.
    static const std::vector<PreparedRule> prepared = [] {
        std::vector<PreparedRule> rules;
        rules.reserve(kNoShowRules.size());
        for (const Rule& rule : kNoShowRules) {
            rules.push_back(PreparedRule{rule.field, rule.test, text::Pattern(rule.pattern)});
        }
        return rules;
    }();
    return prepared;
}

// Stops at the first hit; an empty pattern list gives false.
bool contains_any(const text::Matcher& text, const std::vector<text::Pattern>& patterns) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const text::Pattern& p) { return text.contains(p); });
}

// No lock or atomic guards these, unlike the fields of a record, so all counter calls have to stay
// on one thread.
std::int32_t g_adobe_count = 0;
std::int32_t g_autodesk_count = 0;

// Compares the whole classification text exactly, so a record counts only when it holds the very
// family string it is asked for. Null records are skipped, and an empty list gives 0.
std::int32_t count_family(const std::vector<AppRecord>& records, const char* family) {
    std::int32_t n = 0;
    for (const AppRecord& r : records) {
        if (r && r->mpu_str_Classification() == family) {
            ++n;
        }
    }
    return n;
}

} // namespace

// Only the path decides; the other two parameters are ignored but keep one signature across the
// family tests. For "/Applications/Adobe Bridge 2024/Adobe Bridge 2024.app" the tested text is
// "Adobe Bridge 2024", which holds "Adobe Bridge".
bool lib_TargetInstalledAppInfoEx::fun_TIAIE_IsApp_For_Adobe(const std::string& path,
                                                             const std::string& /*Str_AppName*/,
                                                             const std::string& /*Str_Publisher*/) {
    return contains_any(text::Matcher(bundle_base_name(path)), adobe_patterns());
}

bool lib_TargetInstalledAppInfoEx::fun_TIAIE_IsApp_For_Autodesk(
    const std::string& path, const std::string& /*Str_AppName*/,
    const std::string& /*Str_Publisher*/) {
    return contains_any(text::Matcher(bundle_base_name(path)), autodesk_patterns());
}

bool lib_TargetInstalledAppInfoEx::fun_TIAIE_IsApp_For_Apple(const std::string& /*path*/,
                                                             const std::string& /*Str_AppName*/,
                                                             const std::string& Str_Publisher) {
    // The closing dot matters: "com.apple.Safari" matches, "com.applesauce.tool" does not. A
    // bundle without an identifier arrives from the scanner with the publisher "N/A" and does not
    // match.
    return text::contains(Str_Publisher, "com.apple.");
}

// The first match wins, so the file name outranks the publisher. "Safari.app" with the publisher
// "com.apple.Safari" misses both tables and comes out as Apple. With no match the result is "N/A",
// the text a record holds by default.
std::string lib_TargetInstalledAppInfoEx::fun_TIAIE_GetApp_Classification(
    const std::string& path, const std::string& Str_AppName, const std::string& Str_Publisher) {
    // The two vendor tests as fun_TIAIE_IsApp_For_Adobe and _Autodesk make them, on one name.
    const std::string base = bundle_base_name(path);
    // One matcher serves both tables, so the name is prepared once and not once per vendor.
    const text::Matcher base_name(base);
    if (contains_any(base_name, adobe_patterns())) {
        return kFamilyAdobe;
    }
    if (contains_any(base_name, autodesk_patterns())) {
        return kFamilyAutodesk;
    }
    if (fun_TIAIE_IsApp_For_Apple(path, Str_AppName, Str_Publisher)) {
        return kFamilyApple;
    }
    return kNotAvailable;
}

// The name is what the scanner read from the information list (bundle name, else executable name,
// else "N/A"), not the file name the family tests use. One hit is enough to hide, so the order of
// the rules affects the cost but not the answer.
bool lib_TargetInstalledAppInfoEx::fun_TIAIE_App_IsNoShow(const std::string& path,
                                                          const std::string& Str_AppName,
                                                          const std::string& Str_Publisher) {
    // Built before the loop, so each string is prepared once for the whole table.
    const text::Matcher fields[] = {text::Matcher(path), text::Matcher(Str_AppName),
                                    text::Matcher(Str_Publisher)};
    for (const PreparedRule& rule : no_show_rules()) {
        const text::Matcher& value = fields[static_cast<int>(rule.field)];
        // Whatever is not Equals is treated as Contains, so a third Test value would need a branch
        // of its own here.
        if (rule.test == Test::Equals ? value.equals(rule.pattern) : value.contains(rule.pattern)) {
            return true;
        }
    }
    // Installers and uninstallers kept in a vendor's sub-folder of an Applications folder.
    const text::Matcher& name = fields[static_cast<int>(Field::Name)];
    // The path test is a substring test, so "/Users/x/Applications" counts too. The component
    // limit keeps an installer lying directly in /Applications visible: "/Applications/Install
    // Foo.app" has two names, short of 4 even if the leading slash counts as one.
    return (name.contains("Uninstall") || name.contains("Install")) &&
           fields[static_cast<int>(Field::Path)].contains("/Applications") &&
           text::path_components(path).size() >= 4;
}

// Replaces the total with a fresh count of the given list, so records a filter kept out of that
// list are not in it.
void lib_TargetInstalledAppInfoEx::fun_TIAIE_AllCount_For_Adobe(
    const std::vector<AppRecord>& records) {
    g_adobe_count = count_family(records, kFamilyAdobe);
}

void lib_TargetInstalledAppInfoEx::fun_TIAIE_AllCount_For_Autodesk(
    const std::vector<AppRecord>& records) {
    g_autodesk_count = count_family(records, kFamilyAutodesk);
}

void lib_TargetInstalledAppInfoEx::fun_TIAIE_InitCount_For_Adobe() {
    g_adobe_count = 0;
}
void lib_TargetInstalledAppInfoEx::fun_TIAIE_InitCount_For_Autodesk() {
    g_autodesk_count = 0;
}
// Adjusts the total without a recount and without a floor: from 2, a removal gives 1, and from 0
// it gives -1, so the total has to be current before the call.
void lib_TargetInstalledAppInfoEx::fun_TIAIE_SetCount_For_Adobe(bool add) {
    g_adobe_count += add ? 1 : -1;
}
void lib_TargetInstalledAppInfoEx::fun_TIAIE_SetCount_For_Autodesk(bool add) {
    g_autodesk_count += add ? 1 : -1;
}
std::int32_t lib_TargetInstalledAppInfoEx::fun_TIAIE_GetCount_For_Adobe() {
    return g_adobe_count;
}
std::int32_t lib_TargetInstalledAppInfoEx::fun_TIAIE_GetCount_For_Autodesk() {
    return g_autodesk_count;
}

} // namespace cv
