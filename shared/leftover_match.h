// The rules that decide whether an item left in one of the sweeps' places belongs to the
// application being removed. Pure: callers read the file system and hand names and paths in.
//
// An identifier of three or more labels (com.vendor.app) matches a name where it starts at the
// start of the name or after a character that is not a letter or digit, and is followed by the
// end, ".", "-", "_" ("identifier"), or by further letters or digits ("identifier extended",
// com.vendor.AppLauncher). An identifier of two labels (io.mpv) is a vendor's whole namespace
// when it is the start of others, so it matches only a whole name: an optional team prefix
// (ten capitals or digits and ".") or "group.", the key, an optional host part of a per-host
// preference (".UUID" or ".12 hex digits"), and an optional file-type ending of kTypeEndings
// ("whole identifier"). Case is ignored in the key and the ending.
//
// Names are compared as a Mac volume compares them: case and Unicode normal form ignored. What
// the system keeps in these places (shared/system_names.txt) is never taken, and no name or
// identifier of the system's is ever a key. A name is a key only when it is the application's
// own: no other installed application has it as a name, or holds it by the identifier rule.
//
// An item is taken only when the application claims it most specifically: the longest of its
// keys that matches is longer than every key of every other installed application (and of the
// bundles inside them) that matches the same name. A second installed copy of the same
// application claims all of it.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cv::leftovers {

inline constexpr const char* kRuleIdentifier = "identifier";
inline constexpr const char* kRuleIdentifierExtended = "identifier extended";
inline constexpr const char* kRuleWholeIdentifier = "whole identifier";
inline constexpr const char* kRuleExactName = "exact name";     // name equals the application's
inline constexpr const char* kRuleNamedFolder = "named folder"; // a fixed folder of the name
inline constexpr const char* kRuleInsidePath = "inside path";   // program or folder within a path
// In the folders other software shares, by what the application is keyed by there: a browser's
// native-messaging host manifest "<identifier>.json", a crash-report kit's folder or file for
// the application, CloudKit's cache of it, the product's folder in its vendor's folder, the
// vendor's updater with the vendor's last application, an Electron updater's "<name>-updater",
// and such a shared folder itself once nothing but the application's items was left in it.
inline constexpr const char* kRuleNativeMessagingHost = "native-messaging host";
inline constexpr const char* kRuleCrashReports = "crash reports";
inline constexpr const char* kRuleCloudCache = "cloud cache";
inline constexpr const char* kRuleVendorFolder = "vendor folder";
inline constexpr const char* kRuleVendorUpdater = "vendor's updater";
inline constexpr const char* kRuleUpdaterCache = "updater cache";
inline constexpr const char* kRuleEmptiedFolder = "emptied shared folder";
// A launch daemon whose program is exactly /Library/PrivilegedHelperTools/<identifier>, for an
// identifier of a privileged tool the application carries, and that tool.
inline constexpr const char* kRulePrivilegedTool = "privileged tool";

// The only endings a two-label identifier may carry, without the leading ".".
inline constexpr std::array<std::string_view, 9> kTypeEndings = {
    "plist", "savedState", "binarycookies", "sfl", "sfl2", "sfl3", "db", "sqlite", "log"};

// Why an item was found: the key that matched, the rule, and the searched place; in a shared
// folder, also whose folder it is (the browser, the kit, the vendor's folder as it is named).
struct Reason {
    std::string key;
    std::string rule;
    std::string place;
    std::string holder{};
    bool operator==(const Reason&) const = default;
};

struct IdentifierMatch {
    const char* rule;
    std::size_t specificity; // the key's length: a longer key claims more specifically
};

// Labels of a well-formed identifier (0 when it is none).
std::size_t label_count(std::string_view identifier);

// How the identifier matches one name (a single path component), or none.
std::optional<IdentifierMatch> match_identifier(std::string_view name, std::string_view identifier);
// The same, with label_count(identifier) already known.
std::optional<IdentifierMatch> match_identifier(std::string_view name, std::string_view identifier,
                                                std::size_t labels);

// The path is the folder itself or lies inside it: folder + "/" + anything, once "." and ".."
// are taken out of both as text (a path that climbs above its start lies nowhere). Case
// ignored; a folder of fewer than three components holds nothing.
bool is_inside_path(std::string_view path, std::string_view folder);

// Two names of one item on a volume that ignores case and normal form ("discord" is "Discord",
// "Übersicht" stored decomposed is "Übersicht" composed).
bool same_name(std::string_view a, std::string_view b);

// The system's names and identifiers in the form of shared/system_names.txt: the entries of
// each section, and the lines that are none (an identifier that is no identifier, a line
// outside a section).
struct SystemNames {
    std::vector<std::string> names;
    std::vector<std::string> identifiers;
    std::vector<std::string> rejected;
};
SystemNames parse_system_names(std::string_view text);
// The list built into the product.
const SystemNames& system_names();

// The name is the system's own: one of its names (case and normal form ignored), or it holds
// one of its identifiers by the identifier rule, not extended ("com.apple.TCC.db" is
// com.apple.TCC's, "com.apple.TCCx" is not). Every sweep asks it, of the keys and of the items.
bool is_system_name(std::string_view name);

// The vendor's word of an identifier of three or more labels, its second label ("google" of
// com.google.Chrome), which names the vendor's folder; none for a shorter identifier, for
// Apple's, and for a word that is the system's.
std::optional<std::string> vendor_of(std::string_view identifier);
// The names the application's product folder may have inside its vendor's folder: each name as
// it stands, and without the vendor's word at its start ("Google Chrome" in Google:
// "Google Chrome" and "Chrome"); each once, none of them the vendor's word itself.
std::vector<std::string> product_names(const std::vector<std::string>& names,
                                       std::string_view vendor);

// One installed application as the claims see it.
struct Application {
    std::string install_path;
    std::vector<std::string> identifiers; // its own first, then the bundles inside it
    std::vector<std::string> names;       // display name, executable name
    // The identifiers its privileged tools may have: its own, its nested bundles' (a tool in
    // Contents/Library/LaunchServices is named by its identifier), and the names its information
    // list gives in SMPrivilegedExecutables.
    std::vector<std::string> tool_identifiers{};
};

// What the rules decided for one item.
struct Decision {
    Reason reason;
    std::optional<std::string> kept; // why the item stays, when it does
};

class Claims {
public:
    // others: every installed application; the target's own install path is left out of them,
    // and one with the target's identifier at another path is a second copy.
    Claims(Application target, const std::vector<Application>& others);

    const Application& target() const { return target_; }
    // The install path of another copy of the same application, if there is one.
    const std::optional<std::string>& other_copy() const { return other_copy_; }

    // The target's most specific identifier match on a name in place, or none when it has none
    // or another application claims the name as well or better. Identifiers containing
    // "com.apple" are left out when apple_allowed is false.
    std::optional<Decision> by_identifier(std::string_view name, std::string_view place,
                                          bool apple_allowed) const;
    // The name equals one of the target's name keys (is_name_key).
    std::optional<Decision> by_name(std::string_view name, std::string_view place) const;
    // No other application has this display or executable name.
    bool name_is_only_ours(std::string_view name) const;
    // The name may stand for the target: it is not the system's, no other application has it
    // as a name, and none holds it by the identifier rule (an executable named after another
    // application's identifier takes nothing of that application's).
    bool is_name_key(std::string_view name) const;
    // The identifier may stand for the target: it is one, and not the system's.
    bool is_identifier_key(std::string_view identifier) const;
    // Another installed application (a second copy aside) holds the name by the identifier rule.
    bool is_others_item(std::string_view name) const { return is_others_identifier(name); }
    // The target's names that are name keys, in their order.
    const std::vector<std::string>& name_keys() const { return name_keys_; }
    // Another installed application (a second copy aside) has an identifier in the namespace
    // ("com.google": com.google and com.google.*, case ignored), its own or a bundle's inside it.
    bool namespace_is_others(std::string_view ns) const;

    // A decision for an item found otherwise (a named folder, a launch job); with a second copy
    // it is kept unless what it names (a job's program) lies inside the target's own bundle.
    Decision decide(Reason reason, std::string_view named_path) const;

private:
    Decision finish(Reason reason) const;

    bool is_others_identifier(std::string_view name) const;

    Application target_;
    std::vector<Application> others_;
    std::optional<std::string> other_copy_;
    std::vector<std::string> identifier_keys_; // of target_.identifiers, in their order
    // Of each identifier key, read once: a sweep asks about every folder it meets.
    std::vector<std::size_t> identifier_labels_;
    std::vector<bool> identifier_apple_;
    std::vector<std::string> name_keys_; // of target_.names, in their order
};

// The identifier an item of the library places is named by: the name without a team or
// "group." prefix, a file-type ending of kTypeEndings and the host part of a per-host preference
// ("ABCDE12345.com.vendor.app", "com.vendor.app.savedState", "io.mpv.UUID.plist"); none when
// what is left is no identifier.
std::optional<std::string_view> identifier_in_name(std::string_view name);

// The text a kept item carries for the user.
std::string kept_for_copy(std::string_view copy_path);

} // namespace cv::leftovers
