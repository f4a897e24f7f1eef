/*
 * Finds what an application leaves on disk and hands each find to the caller's take function;
 * nothing is moved or deleted here. run_all goes through the sweeps in the order of
 * removal_sweeps, and run turns each into a search of particular folders. A search lists a folder,
 * asks claims_ whether an entry is the target's and whether something keeps it, and passes on a
 * Found with the reason. What take returns says whether the item is gone, and the searches of
 * shared folders rest on it: they offer the folder itself only when nothing in it stayed.
 */
#include "shared/leftover_finder.h"

#include "cv/build_settings.h"
#include "platform/fs/fs.h"
#include "platform/plist/plist.h"
#include "platform/syslog/syslog.h"
#include "platform/text/text.h"
#include "shared/safety.h"

#include <algorithm>
#include <cerrno>

namespace cv::leftovers {
namespace {

constexpr const char* kTemporaryFolders = "/private/var/folders/vd";
constexpr const char* kRecentDocuments = "/Library/Application Support/com.apple.sharedfilelist/"
                                         "com.apple.LSSharedFileList.ApplicationRecentDocuments";

} // namespace

// The program a launch job runs, as the text its description gives. Nothing is checked on disk
// here, so a job whose program has already gone still gives its path and can still be matched.
std::optional<std::string> job_program(const std::string& file) {
    const auto job = plist::load_file(file);
    if (!job) {
        // A file that is there but is no property list this reader takes (malformed, crafted
        // to crash or stall a reader, outsized) matches nothing, and says so.
        if (job.error().code == EINVAL || job.error().code == EFBIG) {
            syslog::notice("MSG launch job skipped: " + text::printable(job.error().message));
        }
        return std::nullopt;
    }
    if (job->as_dict() == nullptr) {
        return std::nullopt;
    }
    // Program wins over ProgramArguments when both are there. A Program that is not text gives
    // none, without falling back to the arguments.
    if (const plist::Value* program = job->find("Program")) {
        const std::string* text = program->as_string();
        return text != nullptr ? std::optional<std::string>(*text) : std::nullopt;
    }
    const plist::Value* args = job->find("ProgramArguments");
    const plist::Array* list = args != nullptr ? args->as_array() : nullptr;
    // Only the first argument is the program; the others are not looked at. A missing, empty or
    // non-array list, or a first element that is not text, gives none.
    if (list == nullptr || list->empty() || list->front().as_string() == nullptr) {
        return std::nullopt;
    }
    return *list->front().as_string();
}

namespace {

// A browser's profile folder, below an Application Support folder, and what it is called.
struct Browser {
    const char* folder;
    const char* name;
};
// Each folder is joined to an Application Support folder and then to kHosts, so "Vivaldi" gives
// ".../Application Support/Vivaldi/NativeMessagingHosts". The second text becomes the holder in
// the reason of a find.
constexpr Browser kBrowsers[] = {
    {"Google/Chrome", "Chrome"},
    {"Google/Chrome Beta", "Chrome Beta"},
    {"Google/Chrome Dev", "Chrome Dev"},
    {"Google/Chrome Canary", "Chrome Canary"},
    {"Microsoft Edge", "Edge"},
    {"Microsoft Edge Beta", "Edge Beta"},
    {"Microsoft Edge Dev", "Edge Dev"},
    {"Microsoft Edge Canary", "Edge Canary"},
    {"BraveSoftware/Brave-Browser", "Brave"},
    {"Vivaldi", "Vivaldi"},
    {"Arc/User Data", "Arc"},
    {"Chromium", "Chromium"},
    {"Mozilla", "Firefox"},
};
// Begins with a slash because it is appended straight to a browser's folder.
constexpr const char* kHosts = "/NativeMessagingHosts";
// Where a browser keeps the hosts of other applications inside the folder of its data.
const std::vector<std::vector<std::string>> kHostsInData = {{"NativeMessagingHosts"},
                                                            {"User Data", "NativeMessagingHosts"}};
// Chrome's system-wide hosts live outside Application Support.
constexpr const char* kChromeSystemHosts = "/Library/Google/Chrome/NativeMessagingHosts";

// How a kit names what it keeps for an application.
enum class KitKey {
    Identifier,     // <identifier>
    IdentifierName, // <identifier>, or the application's name
    ICloud,         // iCloud.<identifier>
    PerHostFile,    // <name or identifier>_<host UUID>.plist
};
struct Kit {
    const char* folder; // below the home folder
    const char* name;
    const char* rule;
    KitKey key;
    bool shared; // the kit's own folder, which goes once empty; the system's never do
};
// An entry marked shared gives crash_reports a reason to offer the emptied folder; for the others
// only the items inside are ever offered.
constexpr Kit kKits[] = {
    {"/Library/Caches/com.plausiblelabs.crashreporter.data", "PLCrashReporter", kRuleCrashReports,
     KitKey::Identifier, true},
    {"/Library/Caches/KSCrashReports", "KSCrash", kRuleCrashReports, KitKey::IdentifierName, true},
    {"/Library/Application Support/com.bugsnag.Bugsnag", "Bugsnag", kRuleCrashReports,
     KitKey::Identifier, true},
    {"/Library/Caches/CloudKit", "CloudKit", kRuleCloudCache, KitKey::Identifier, false},
    {"/Library/Caches/CloudKit/com.apple.bird", "CloudKit", kRuleCloudCache, KitKey::ICloud, false},
    {"/Library/Application Support/CrashReporter", "CrashReporter", kRuleCrashReports,
     KitKey::PerHostFile, false},
};

// A vendor's updater, which goes with the last of the vendor's applications.
struct Updater {
    const char* vendor;
    const char* place;
    const char* name;
};
// The place is compared exactly with the places Finder::vendor_folders goes through, so it must be
// spelled as it is there.
constexpr Updater kUpdaters[] = {{"google", "/Library", "GoogleSoftwareUpdate"}};

// True only when something stands before the ending: "a.json" ends with ".json", but ".json" alone
// does not. Callers cut the ending off and rely on a name being left.
bool ends_with_ignoring_case(std::string_view s, std::string_view end) {
    return s.size() > end.size() &&
           text::equals_ascii_ignoring_case(s.substr(s.size() - end.size()), end);
}

// "_0A1B2C3D-1111-2222-3333-444455556666.plist": the host part of a per-host file's name.
bool is_host_suffix(std::string_view s) {
    static constexpr std::string_view kShape = "_xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx.plist";
    if (s.size() != kShape.size() || !ends_with_ignoring_case(s, ".plist")) {
        return false;
    }
    // The loop stops six characters short, at the ".plist" already compared without regard to
    // case. That leaves the underscore and the 36 characters of the UUID: an x in the shape wants
    // a hexadecimal digit, anything else must be the same character.
    for (std::size_t i = 0; i + 6 < kShape.size(); ++i) {
        const char c = s[i];
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (kShape[i] == 'x' ? !hex : c != kShape[i]) {
            return false;
        }
    }
    return true;
}

// Looks at the path itself, so a link to a folder is not a real folder. The searches use this
// before going into or offering a folder, so that they stay out of places a link leads to.
bool is_real_folder(const std::string& path) {
    const auto attributes = fs::attributes(path);
    return attributes && attributes->type == fs::FileType::Directory;
}

} // namespace

// The order decides which sweep a find is reported under, since run_all hands each path over once.
// A folder in Preferences that both NamedFolders and Preferences match is reported by
// NamedFolders, which comes first. A sweep left out of this list is not run by run_all.
const std::vector<Sweep>& removal_sweeps() {
    static const std::vector<Sweep> order = {Sweep::NamedFolders,
                                             Sweep::LaunchAgents,
                                             Sweep::LaunchDaemons,
                                             Sweep::PrivilegedTools,
                                             Sweep::Caches,
                                             Sweep::Cookies,
                                             Sweep::SavedState,
                                             Sweep::Containers,
                                             Sweep::GroupContainers,
                                             Sweep::HTTPStorages,
                                             Sweep::ApplicationScripts,
                                             Sweep::WebKit,
                                             Sweep::Logs,
                                             Sweep::NativeMessagingHosts,
                                             Sweep::CrashReports,
                                             Sweep::VendorFolders,
                                             Sweep::UpdaterCaches,
                                             Sweep::Preferences,
                                             Sweep::ByHost,
                                             Sweep::RecentDocuments,
                                             Sweep::TemporaryFolders};
    return order;
}

namespace {

constexpr const char* kDaemonFolder = "/Library/LaunchDaemons";
constexpr const char* kToolFolder = "/Library/PrivilegedHelperTools";

// Root's and writable by root alone, and of the kind wanted, itself and not through a link.
bool roots_alone(const std::string& path, fs::FileType type) {
    const auto a = fs::attributes(path);
    return a && a->type == type && a->owner == 0 && !fs::others_may_write(a->mode);
}

// Looks anywhere in the text, not only at its start, so "group.com.apple.notes" is Apple's too.
bool names_apple(std::string_view text) {
    return text::contains(text, "com.apple");
}

// An identifier that may name a job or a tool: well formed, a single name, neither Apple's nor
// the system's, nor Clearvane's own helper, whose removal is its own uninstall.
bool may_name_a_tool(const std::string& identifier) {
    return is_bundle_identifier(identifier) && is_single_name(identifier) &&
           !names_apple(identifier) && !is_system_name(identifier) &&
           !same_name(identifier, settings::HelperLabel);
}

} // namespace

// Pairs each identifier the application declares for a tool with the daemon that runs it. For the
// identifier "com.example.helper" the daemon's program must be
// "/Library/PrivilegedHelperTools/com.example.helper"; the daemon's label and file name may differ
// from the identifier. A daemon gives at most one result.
std::vector<PrivilegedTool> privileged_tools(const Application& app) {
    std::vector<PrivilegedTool> out;
    std::vector<std::string> ids;
    for (const std::string& id : app.tool_identifiers) {
        if (may_name_a_tool(id)) {
            ids.push_back(id);
        }
    }
    // Both folders must be root's alone before anything in them is believed: whoever can write to
    // a folder can replace the files in it, whatever the owner of each file was.
    if (ids.empty() || !roots_alone(kDaemonFolder, fs::FileType::Directory) ||
        !roots_alone(kToolFolder, fs::FileType::Directory)) {
        return out;
    }
    auto listed = fs::list_directory(kDaemonFolder);
    if (!listed) {
        return out;
    }
    for (const std::string& entry : *listed) {
        const std::string daemon = std::string(kDaemonFolder) + "/" + entry;
        // The file name and the ownership are tested before the file is opened, so a description
        // somebody other than root could have written is not parsed.
        if (!entry.ends_with(".plist") || is_system_name(entry) || names_apple(entry) ||
            !roots_alone(daemon, fs::FileType::Regular)) {
            continue;
        }
        const auto job = plist::load_file(daemon);
        if (!job || job->as_dict() == nullptr) {
            continue;
        }
        const std::string* label = job->find_string("Label");
        const auto program = job_program(daemon);
        // The label must pass the same test as the identifiers: a job with a system label is left
        // alone even when its program matches.
        if (label == nullptr || !program || !may_name_a_tool(*label)) {
            continue;
        }
        for (const std::string& id : ids) {
            // Exactly the tool's path, as text: no other spelling of it counts.
            const std::string tool = std::string(kToolFolder) + "/" + id;
            if (*program != tool) {
                continue;
            }
            const auto a = fs::attributes(tool);
            if (a && !roots_alone(tool, fs::FileType::Regular)) {
                break; // a link, a folder, or a file someone else could have written
            }
            // A tool whose attributes cannot be read, as when it has already gone, still gives a
            // result, with tool_present false. The daemon is then offered alone instead of staying
            // behind without its program.
            out.push_back({id, *label, daemon, tool, a.ok()});
            break;
        }
    }
    return out;
}

// Names of the form "vendor/product", not full paths: a vendor "google" with a product "Chrome"
// gives "google/Chrome". Neither the disk nor the other installed applications are asked here;
// Finder::vendor_folders does both for the actual search.
std::vector<std::string> vendor_folders(const Application& app) {
    std::vector<std::string> out;
    const auto vendor = app.identifiers.empty() ? std::nullopt : vendor_of(app.identifiers.front());
    if (!vendor) {
        return out;
    }
    for (const std::string& product : product_names(app.names, *vendor)) {
        if (is_single_name(product)) {
            out.push_back(*vendor + "/" + product);
        }
    }
    for (const Updater& u : kUpdaters) {
        if (same_name(*vendor, u.vendor)) {
            out.push_back(*vendor + "/" + u.name);
        }
    }
    return out;
}

Finder::Finder(const Claims& claims, std::string home, bool apple_exclusions)
    : claims_(claims), home_(std::move(home)), apple_exclusions_(apple_exclusions) {}

void Finder::run_all(const Take& take) const {
    std::vector<std::string> given;
    // The first sweep to find a path sets the reason and name it is reported with. A later find of
    // the same path is answered with true and not handed on, so the caller's take sees each path
    // once.
    const auto once = [&](const Found& f) {
        if (std::find(given.begin(), given.end(), f.path) != given.end()) {
            return true;
        }
        given.push_back(f.path);
        return take(f);
    };
    for (const Sweep sweep : removal_sweeps()) {
        run(sweep, once);
    }
}

void Finder::run(Sweep sweep, const Take& take) const {
    const auto home = [&](const char* relative) {
        return text::append_path_component(home_, relative);
    };
    switch (sweep) {
    case Sweep::NamedFolders:
        return named_folders(take);
    case Sweep::LaunchAgents:
    case Sweep::LaunchDaemons: {
        const bool agents = sweep == Sweep::LaunchAgents;
        const char* name = agents ? "fun_File_GetAllPlist_LibraryLaunchAgents_ByPath"
                                  : "fun_File_GetAllPlist_LibraryLaunchDaemons_ByPath";
        const char* folder = agents ? "/Library/LaunchAgents" : "/Library/LaunchDaemons";
        // Worked out once and used for both folders. The given list is shared as well, so a job
        // file reached through both is handed over once.
        const auto paths = program_paths();
        std::vector<std::string> given;
        job_folder(folder, paths, name, take, &given);
        job_folder(home(folder), paths, name, take, &given);
        return;
    }
    case Sweep::PrivilegedTools:
        return privileged_tool_daemons(take);
    case Sweep::Caches:
        // The first flag lets by_identifier accept Apple's names here whatever apple_exclusions_
        // says; the second adds the exact-name rule. That rule works only below the home, so
        // "/Library/Caches" is searched by identifier alone although it is in the same call.
        return names({home("/Library/Caches"), "/Library/Caches"}, true, true,
                     "fun_File_GetAllFile_LibraryCaches", take);
    case Sweep::Cookies:
        return names({home("/Library/Cookies")}, true, false, "fun_File_GetallFile_libraryCookies",
                     take);
    case Sweep::SavedState:
        return names({home("/Library/Saved Application State")}, true, false,
                     "fun_File_GetAllFile_LibraryApplictionState", take);
    case Sweep::Containers:
        return names({home("/Library/Containers")}, true, false,
                     "fun_File_GetAllFile_LibraryContainers", take);
    case Sweep::GroupContainers:
        return names({home("/Library/Group Containers")}, true, false,
                     "fun_File_GetAllFile_LibraryGroupContainers", take);
    case Sweep::HTTPStorages:
        return names({home("/Library/HTTPStorages")}, true, true,
                     "fun_File_GetAllFile_LibraryHTTPStorages", take);
    case Sweep::ApplicationScripts:
        return names({home("/Library/Application Scripts")}, true, false,
                     "fun_File_GetAllFile_LibraryApplicationScripts", take);
    case Sweep::WebKit:
        return names({home("/Library/WebKit")}, true, true, "fun_File_GetAllFile_LibraryWebKit",
                     take);
    case Sweep::Logs:
        return names({home("/Library/Logs"), "/Library/Logs"}, true, true,
                     "fun_File_GetAllFile_LibraryLogs", take);
    case Sweep::NativeMessagingHosts:
        return native_messaging_hosts(take);
    case Sweep::CrashReports:
        return crash_reports(take);
    case Sweep::VendorFolders:
        return vendor_folders(take);
    case Sweep::UpdaterCaches:
        return updater_caches(take);
    case Sweep::Preferences:
        // Both flags are off, so an entry must match by identifier, and whether Apple's names are
        // accepted depends on apple_exclusions_.
        return names({"/Library/Preferences", home("/Library/Preferences")}, false, false,
                     "fun_File_GetAllPlist_LibraryPreferences", take);
    case Sweep::ByHost:
        return names({home("/Library/Preferences/ByHost")}, false, false,
                     "fun_File_GetAllPlist_LibraryPreferencesByHost", take);
    case Sweep::RecentDocuments:
        return names({home(kRecentDocuments)}, false, false, "fun_File_GetAllFile_LibrarySFL",
                     take);
    case Sweep::TemporaryFolders:
        return temporary_folders(take);
    }
}

// Looks for folders named exactly after the application's first name or first identifier; further
// names and identifiers are not used. A key that claims_ does not grant to this application is
// left out of the search, so a folder under a name it has no claim to is not offered.
void Finder::named_folders(const Take& take) const {
    const Application& app = claims_.target();
    const std::string name = app.names.empty() ? std::string() : app.names.front();
    const std::string id = app.identifiers.empty() ? std::string() : app.identifiers.front();
    const bool name_ok = is_single_name(name) && claims_.is_name_key(name);
    const bool id_ok = is_single_name(id) && claims_.is_identifier_key(id);
    const std::string home_support =
        text::append_path_component(home_, "/Library/Application Support");
    // Folder, the name it must have, and whether that name is the identifier.
    std::vector<std::pair<std::string, const std::string*>> wanted;
    if (name_ok) {
        wanted.emplace_back("/Users/Shared", &name);
        wanted.emplace_back(home_support, &name);
    }
    if (id_ok) {
        wanted.emplace_back(home_support, &id);
    }
    if (name_ok) {
        wanted.emplace_back("/Library/Application Support", &name);
    }
    if (id_ok) {
        wanted.emplace_back("/Library/Application Support", &id);
    }
    if (name_ok) {
        wanted.emplace_back(text::append_path_component(home_, "/Library/Preferences"), &name);
        wanted.emplace_back("/Library/Preferences", &name);
    }
    for (const auto& [folder, key] : wanted) {
        // The volume ignores case: the folder "discord" is the folder "Discord".
        auto listed = fs::list_directory(folder);
        if (!listed) {
            continue;
        }
        for (const std::string& entry : *listed) {
            if (!same_name(entry, *key)) {
                continue;
            }
            const std::string path = folder + "/" + entry;
            const auto attributes = fs::attributes(path);
            // A file or a link of the same name is not a named folder and is passed over.
            if (!attributes || attributes->type != fs::FileType::Directory) {
                continue;
            }
            Found f{path, "fun_File_DirRemoveToTrash", {}, {}};
            const Decision d = claims_.decide(Reason{*key, kRuleNamedFolder, folder}, path);
            f.reason = d.reason;
            f.kept = d.kept;
            // Goes through take_item because an application's data folder may hold native
            // messaging hosts that belong to other applications. Calling take directly would take
            // those along.
            take_item(f, take);
        }
    }
}

// The folders a launch job's program may lie in for the job to be the application's. With the
// install path "/Applications/Foo.app", a job running "/Applications/Foo.app/Contents/MacOS/agent"
// matches in job_folder.
std::vector<Finder::ProgramPath> Finder::program_paths() const {
    const Application& app = claims_.target();
    const std::string name = app.names.empty() ? std::string() : app.names.front();
    const std::string id = app.identifiers.empty() ? std::string() : app.identifiers.front();
    const std::string home_support =
        text::append_path_component(home_, "/Library/Application Support");
    std::vector<ProgramPath> paths = {{app.install_path, true}};
    if (is_single_name(name)) {
        // Paths by name are listed even when the name is not the application's own key, but marked
        // so, and job_folder passes over them. Paths by identifier are added only when the
        // identifier is a key.
        const bool ours = claims_.is_name_key(name);
        paths.push_back({home_support + "/" + name, ours});
        paths.push_back({"/Library/Application Support/" + name, ours});
    }
    if (is_single_name(id) && claims_.is_identifier_key(id)) {
        paths.push_back({"/Library/Application Support/" + id, true});
        paths.push_back({home_support + "/" + id, true});
    }
    return paths;
}

// Finds the jobs whose program lies in one of the paths. The first path that matches gives the
// reason and ends the search for that file, so the order in program_paths matters: the install
// path comes before the support folders.
void Finder::job_folder(const std::string& folder, const std::vector<ProgramPath>& paths,
                        const char* sweep, const Take& take,
                        std::vector<std::string>* given) const {
    auto listed = fs::list_directory(folder);
    if (!listed) {
        return;
    }
    for (const std::string& entry : *listed) {
        const std::string file = folder + "/" + entry;
        // Each job description is read once, whatever number of paths it is tested against.
        const auto program = job_program(file);
        if (!program) {
            continue;
        }
        for (const ProgramPath& p : paths) {
            if (!p.ours || !is_inside_path(*program, p.path) || is_system_name(entry)) {
                continue;
            }
            if (given != nullptr) {
                if (std::find(given->begin(), given->end(), file) != given->end()) {
                    break;
                }
                given->push_back(file);
            }
            // The decision is asked about the program, which the match rests on, while the path
            // handed to take is the job's description.
            const Decision d = claims_.decide(Reason{p.path, kRuleInsidePath, folder}, *program);
            take(Found{file, sweep, d.reason, d.kept});
            break;
        }
    }
}

// Another installed application that carries the tool keeps it, as a second copy does.
void Finder::privileged_tool_daemons(const Take& take) const {
    for (const PrivilegedTool& t : privileged_tools(claims_.target())) {
        // One decision covers the daemon and its tool, so a tool is not offered freely while its
        // daemon is kept, or the other way round.
        Decision d = claims_.decide(Reason{t.identifier, kRulePrivilegedTool, kDaemonFolder}, "");
        if (!d.kept && claims_.namespace_is_others(t.identifier)) {
            d.kept = "another installed application carries the privileged tool " + t.identifier;
        }
        // The daemon comes before its tool, both under the same sweep name. The tool's reason is a
        // copy of the daemon's with only the place changed.
        take(Found{t.daemon, kSweepPrivilegedTool, d.reason, d.kept});
        if (t.tool_present) {
            Reason tool = d.reason;
            tool.place = kToolFolder;
            take(Found{t.tool, kSweepPrivilegedTool, tool, d.kept});
        }
    }
}

// The search most sweeps share: every entry directly in each folder is tested, whether file or
// folder, and nothing deeper is looked at. A folder that cannot be listed is passed over and the
// next one is still searched.
void Finder::names(const std::vector<std::string>& folders, bool apple_allowed, bool by_name,
                   const char* sweep, const Take& take) const {
    for (const std::string& folder : folders) {
        auto listed = fs::list_directory(folder);
        if (!listed) {
            continue;
        }
        // The exact-name rule holds in the home folder's places only.
        const bool names_here = by_name && folder.starts_with(home_ + "/");
        for (const std::string& entry : *listed) {
            // A false apple_allowed does not by itself refuse Apple's names: they are refused only
            // when apple_exclusions_ is set as well. The name rule is asked only when the
            // identifier gave no decision, so an identifier's reason wins.
            std::optional<Decision> d =
                claims_.by_identifier(entry, folder, apple_allowed || !apple_exclusions_);
            if (!d && names_here) {
                d = claims_.by_name(entry, folder);
            }
            if (d) {
                take(Found{folder + "/" + entry, sweep, d->reason, d->kept});
            }
        }
    }
}

// A host's description is named after the host: for "com.other.app.json" the claims are asked
// about "com.other.app". The five characters cut off are ".json", and ends_with_ignoring_case has
// made sure that something stands before them.
bool Finder::others_host(const std::string& entry) const {
    return ends_with_ignoring_case(entry, ".json") &&
           claims_.is_others_item(std::string_view(entry).substr(0, entry.size() - 5));
}

// Hands over one item, or its pieces when it is a folder in which other applications keep native
// messaging hosts. Returns whether the whole item is gone, which shared_folder needs for its own
// folder. A kept item and anything that is not a real folder go to take as they are.
bool Finder::take_item(const Found& found, const Take& take) const {
    if (found.kept || !is_real_folder(found.path)) {
        return take(found);
    }
    for (const std::vector<std::string>& way : kHostsInData) {
        std::string hosts = found.path;
        for (const std::string& step : way) {
            hosts += "/" + step;
        }
        const auto listed = fs::list_directory(hosts);
        // Only hosts of other applications force the folder apart. Without any, or when the hosts
        // folder is a link, the item is handed over whole.
        if (listed && is_real_folder(hosts) &&
            std::any_of(listed->begin(), listed->end(),
                        [&](const std::string& e) { return others_host(e); })) {
            return take_around(found, way, 0, take);
        }
    }
    return take(found);
}

// Takes a folder piece by piece around the hosts folder that way leads to. For way
// {"NativeMessagingHosts"} at 0, every other entry is taken and that one is entered with at 1;
// there at equals way.size(), so other applications' hosts stay and the rest is taken. Anything
// left makes the result false, and that keeps every folder above it in place too.
bool Finder::take_around(const Found& folder, const std::vector<std::string>& way, std::size_t at,
                         const Take& take) const {
    auto listed = fs::list_directory(folder.path);
    if (!listed) {
        // A folder that cannot be listed may hold anything, so it counts as not gone and none of
        // its contents are offered.
        return false;
    }
    bool all_gone = true;
    for (const std::string& entry : *listed) {
        Found piece = folder;
        piece.path = folder.path + "/" + entry;
        if (at < way.size() && entry == way[at]) {
            // The call stands before all_gone on purpose. With the two swapped, the first piece
            // that stayed would stop the calls for all pieces after it.
            all_gone = take_around(piece, way, at + 1, take) && all_gone;
        } else if (at == way.size() && others_host(entry)) {
            all_gone = false;
        } else {
            all_gone = take(piece) && all_gone;
        }
    }
    if (!all_gone) {
        return false;
    }
    // Nothing stayed, so the folder is offered as well, under the sweep name for folders to be
    // taken only if empty. That covers something having been written to it since it was listed.
    Found itself = folder;
    itself.sweep = kSweepTrashIfEmpty;
    return take(itself);
}

// Searches a folder that several applications may use. The function ours gives a decision for the
// target's entries and none for anything else, and one entry without a decision is enough to leave
// the folder in place. Without a folder_reason the folder itself is never offered, whatever
// becomes of its contents.
void Finder::shared_folder(const std::string& folder, const Claim& ours,
                           const std::optional<Reason>& folder_reason, bool emptied_already,
                           const Take& take) const {
    auto listed = fs::list_directory(folder);
    if (!listed) {
        return;
    }
    // A vendor's folder empty already counts as emptied: the application's items may have gone
    // by another step of its removal (the vendor's instructions) before this sweep. A kit's
    // folder is the application's only through its items.
    bool all_gone = emptied_already || !listed->empty();
    for (const std::string& entry : *listed) {
        const std::optional<Decision> d = ours(entry);
        if (!d) {
            all_gone = false;
            continue;
        }
        const bool gone = take_item(
            Found{folder + "/" + entry, "fun_File_DirRemoveToTrash", d->reason, d->kept}, take);
        // An entry counts as gone only when take says so and no rule keeps it, so a kept entry
        // holds the folder even if take answers true.
        all_gone = all_gone && gone && !d->kept;
    }
    // Only the folder itself as it is, never where a link leads.
    if (folder_reason && all_gone && is_real_folder(folder) &&
        !is_system_name(folder_reason->key)) {
        take(Found{folder, kSweepTrashIfEmpty, *folder_reason, std::nullopt});
    }
}

// Looks in the hosts folder of each known browser, under both the home's and the system's
// Application Support, and in Chrome's system-wide folder. Only the host descriptions are offered:
// the folders are the browsers' own, so no folder reason is given.
void Finder::native_messaging_hosts(const Take& take) const {
    const auto host = [&](const std::string& folder, const char* browser) {
        shared_folder(
            folder,
            [&](const std::string& entry) -> std::optional<Decision> {
                if (!ends_with_ignoring_case(entry, ".json")) {
                    return std::nullopt;
                }
                // Named after the host, which is named after the application's identifier.
                auto d = claims_.by_identifier(std::string_view(entry).substr(0, entry.size() - 5),
                                               folder, !apple_exclusions_);
                // The match was made by identifier, but the user is told where it was found: the
                // rule and the browser's name replace what by_identifier filled in. The decision
                // to keep or take is not touched.
                if (d) {
                    d->reason.rule = kRuleNativeMessagingHost;
                    d->reason.holder = browser;
                }
                return d;
            },
            std::nullopt, false, take);
    };
    const std::string home_support =
        text::append_path_component(home_, "/Library/Application Support");
    for (const std::string& support : {home_support, std::string("/Library/Application Support")}) {
        for (const Browser& b : kBrowsers) {
            host(support + "/" + b.folder + kHosts, b.name);
        }
    }
    host(kChromeSystemHosts, "Chrome");
}

// Goes through the kits below the home folder, taking the application's key out of each entry's
// name in the way the kit writes it. An entry whose name does not have the kit's form gets no
// decision, so it stays and holds a shared folder in place.
void Finder::crash_reports(const Take& take) const {
    for (const Kit& kit : kKits) {
        const std::string folder = text::append_path_component(home_, kit.folder);
        const auto by_key = [&](std::string_view key, bool names) -> std::optional<Decision> {
            auto d = claims_.by_identifier(key, folder, true);
            if (!d && names) {
                d = claims_.by_name(key, folder);
            }
            return d;
        };
        const auto ours = [&](const std::string& entry) -> std::optional<Decision> {
            std::optional<Decision> d;
            switch (kit.key) {
            case KitKey::Identifier:
                d = by_key(entry, false);
                break;
            case KitKey::IdentifierName:
                d = by_key(entry, true);
                break;
            case KitKey::ICloud:
                // "iCloud." has seven characters, and the entry must be longer so that a key
                // remains: "iCloud.com.example.app" is looked up as "com.example.app".
                if (entry.size() > 7 &&
                    text::equals_ascii_ignoring_case(entry.substr(0, 7), "iCloud.")) {
                    d = by_key(std::string_view(entry).substr(7), false);
                }
                break;
            case KitKey::PerHostFile: {
                // The host part has only one underscore, its first character, so the last
                // underscore in the name is where it begins.
                // "My_App_0A1B2C3D-1111-2222-3333-444455556666.plist" gives the key "My_App". A
                // cut at 0 would leave no key and is refused.
                const std::size_t cut = entry.rfind('_');
                if (cut != std::string::npos && cut > 0 &&
                    is_host_suffix(std::string_view(entry).substr(cut))) {
                    d = by_key(std::string_view(entry).substr(0, cut), true);
                    // The whole name before the host part is the key, not a longer one.
                    if (d && d->reason.rule == std::string_view(kRuleIdentifierExtended)) {
                        d.reset();
                    }
                }
                break;
            }
            }
            if (d) {
                d->reason.rule = kit.rule;
                d->reason.holder = kit.name;
            }
            return d;
        };
        std::optional<Reason> emptied;
        // For "/Library/Caches/KSCrashReports" the key is "KSCrashReports" and the place is the
        // home's "/Library/Caches". For the system's own folders this stays empty, which tells
        // shared_folder not to offer them.
        if (kit.shared) {
            const std::string_view relative = kit.folder;
            const std::size_t slash = relative.rfind('/');
            emptied =
                Reason{std::string(relative.substr(slash + 1)), kRuleEmptiedFolder,
                       text::append_path_component(home_, relative.substr(0, slash)), kit.name};
        }
        // The false means that a kit's folder found empty is left alone: with no item of the
        // application in it, nothing ties it to this removal.
        shared_folder(folder, ours, emptied, false, take);
    }
}

// Looks for the application's product folders inside its vendor's folders, such as
// ".../Application Support/Google/Chrome". The vendor comes from the first identifier only. Other
// products in the same folder get no decision, so they stay and so does the vendor's folder.
void Finder::vendor_folders(const Take& take) const {
    const Application& app = claims_.target();
    const auto vendor = app.identifiers.empty() ? std::nullopt : vendor_of(app.identifiers.front());
    // The vendor's namesake finds its folders by its name; a vendor folder that is another
    // application's name is that application's.
    if (!vendor || !claims_.is_name_key(*vendor) ||
        std::any_of(app.names.begin(), app.names.end(),
                    [&](const std::string& n) { return same_name(n, *vendor); })) {
        return;
    }
    std::vector<std::string> products;
    for (std::string& product : product_names(app.names, *vendor)) {
        if (is_single_name(product) && claims_.is_name_key(product)) {
            products.push_back(std::move(product));
        }
    }
    // "com.google" of com.google.Chrome.
    const std::string& id = app.identifiers.front();
    // For "com.google.Chrome" the first dot is at 3 and "google" has 6 characters, so 3 + 1 + 6 =
    // 10 characters are kept: "com.google".
    const std::string ns = id.substr(0, id.find('.') + 1 + vendor->size());
    // The vendor's updater may go only when no other installed application is in that namespace,
    // since it serves all of the vendor's applications.
    const bool last_of_vendor = !claims_.namespace_is_others(ns);
    const auto home = [&](const char* relative) {
        return text::append_path_component(home_, relative);
    };
    // "/Library" itself is in the list because the updater in kUpdaters lives in a vendor folder
    // directly below it.
    const std::vector<std::string> places = {
        home("/Library/Application Support"),
        "/Library/Application Support",
        home("/Library/Caches"),
        "/Library/Caches",
        home("/Library/Logs"),
        "/Library/Logs",
        "/Library",
    };
    for (const std::string& place : places) {
        auto listed = fs::list_directory(place);
        if (!listed) {
            continue;
        }
        for (const std::string& entry : *listed) {
            if (!same_name(entry, *vendor)) {
                continue;
            }
            const std::string folder = place + "/" + entry;
            if (!is_real_folder(folder)) {
                continue;
            }
            const auto ours = [&](const std::string& item) -> std::optional<Decision> {
                const std::string path = folder + "/" + item;
                for (const std::string& product : products) {
                    // The entry is compared by name before its type is read, and a file or link
                    // named like the product is not taken for its folder.
                    if (same_name(item, product) && is_real_folder(path)) {
                        return claims_.decide(Reason{product, kRuleVendorFolder, folder, entry},
                                              path);
                    }
                }
                for (const Updater& u : kUpdaters) {
                    if (last_of_vendor && place == u.place && same_name(*vendor, u.vendor) &&
                        same_name(item, u.name) && is_real_folder(path)) {
                        return claims_.decide(Reason{ns, kRuleVendorUpdater, folder, entry}, path);
                    }
                }
                return std::nullopt;
            };
            // The true lets a vendor folder that is already empty be offered. The reason uses the
            // entry as it is spelled on disk, not the vendor taken from the identifier.
            shared_folder(folder, ours, Reason{entry, kRuleEmptiedFolder, place, entry}, true,
                          take);
        }
    }
}

// Matches entries named after one of the application's name keys with "-updater" added: the key
// "Foo" finds "Foo-updater". Each entry is handed over once, for the first key that fits.
void Finder::updater_caches(const Take& take) const {
    const std::string folder =
        text::append_path_component(home_, "/Library/Application Support/Caches");
    auto listed = fs::list_directory(folder);
    if (!listed) {
        return;
    }
    for (const std::string& entry : *listed) {
        for (const std::string& name : claims_.name_keys()) {
            if (same_name(entry, name + "-updater")) {
                const std::string path = folder + "/" + entry;
                const Decision d = claims_.decide(Reason{name, kRuleUpdaterCache, folder}, path);
                take(Found{path, "fun_File_DirRemoveToTrash", d.reason, d.kept});
                break;
            }
        }
    }
}

// Walks the whole tree and tests the name of every folder; files are not offered on their own.
// When a matching folder could not be taken, the walk goes on inside it and offers the folders
// below under the same decision, so that as much as possible still goes.
void Finder::temporary_folders(const Take& take) const {
    std::string full = std::string(kTemporaryFolders) + "/";
    const std::size_t base = full.size();
    // A match that stayed where it was: what lies below it passes through it and matches too.
    std::optional<unsigned> through_depth;
    std::optional<Decision> through;
    const fs::WalkReport walked = fs::walk(kTemporaryFolders, [&](const fs::WalkItem& item) {
        // Reaching an item no deeper than the folder that stayed means the walk has left it. With
        // a folder that stayed at depth 3, items at depth 4 and below inherit its decision and the
        // next one at depth 3 ends that. The test comes before the type check so that a file ends
        // it too.
        if (through_depth && item.depth <= *through_depth) {
            through_depth.reset();
        }
        if (item.type != fs::FileType::Directory) {
            return fs::WalkAction::Descend;
        }
        const std::string_view rel = item.relative_path;
        const std::size_t slash = rel.rfind('/');
        const std::string_view name = slash == std::string_view::npos ? rel : rel.substr(slash + 1);
        std::optional<Decision> d;
        if (through_depth) {
            d = through;
        } else {
            d = claims_.by_identifier(name, kTemporaryFolders, !apple_exclusions_);
        }
        if (!d) {
            return fs::WalkAction::Descend;
        }
        // One buffer serves the whole walk: it is cut back to the prefix with its slash, then the
        // item's relative path is added.
        full.resize(base);
        full.append(rel);
        const Found f{full, "fun_File_GetAllFile_PrivateVarFoldersVd", d->reason, d->kept};
        // take is called first, so a kept folder is reported as well. Whether taken or kept,
        // nothing below it is offered.
        if (take(f) || d->kept) {
            return fs::WalkAction::SkipDescendants;
        }
        // Only the outermost folder that stayed is remembered. Replacing it by one further down
        // would end the inherited decision too early for that one's siblings.
        if (!through_depth) {
            through_depth = item.depth;
            through = d;
        }
        return fs::WalkAction::Descend;
    });
    // Folders the walk could not enter do not stop the sweep. They are logged with their number
    // and the first path, since leftovers may remain in them.
    if (walked.unreached > 0) {
        syslog::notice(
            "MSG fun_File_GetAllFile_PrivateVarFoldersVd could not search " +
            std::to_string(walked.unreached) + " folders, the first " +
            text::printable(std::string(kTemporaryFolders) + "/" + walked.first_unreached));
    }
}

} // namespace cv::leftovers
