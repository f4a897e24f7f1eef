#include "shared/leftover_finder.h"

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
    if (const plist::Value* program = job->find("Program")) {
        const std::string* text = program->as_string();
        return text != nullptr ? std::optional<std::string>(*text) : std::nullopt;
    }
    const plist::Value* args = job->find("ProgramArguments");
    const plist::Array* list = args != nullptr ? args->as_array() : nullptr;
    if (list == nullptr || list->empty() || list->front().as_string() == nullptr) {
        return std::nullopt;
    }
    return *list->front().as_string();
}

const std::vector<Sweep>& removal_sweeps() {
    static const std::vector<Sweep> order = {Sweep::NamedFolders,    Sweep::LaunchAgents,
                                             Sweep::LaunchDaemons,   Sweep::Caches,
                                             Sweep::Cookies,         Sweep::SavedState,
                                             Sweep::Containers,      Sweep::GroupContainers,
                                             Sweep::HTTPStorages,    Sweep::ApplicationScripts,
                                             Sweep::WebKit,          Sweep::Logs,
                                             Sweep::Preferences,     Sweep::ByHost,
                                             Sweep::RecentDocuments, Sweep::TemporaryFolders};
    return order;
}

Finder::Finder(const Claims& claims, std::string home, bool apple_exclusions)
    : claims_(claims), home_(std::move(home)), apple_exclusions_(apple_exclusions) {}

void Finder::run_all(const Take& take) const {
    std::vector<std::string> given;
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
        const auto paths = program_paths();
        std::vector<std::string> given;
        job_folder(folder, paths, name, take, &given);
        job_folder(home(folder), paths, name, take, &given);
        return;
    }
    case Sweep::Caches:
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
    case Sweep::Preferences:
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
            if (!attributes || attributes->type != fs::FileType::Directory) {
                continue;
            }
            Found f{path, "fun_File_DirRemoveToTrash", {}, {}};
            const Decision d = claims_.decide(Reason{*key, kRuleNamedFolder, folder}, path);
            f.reason = d.reason;
            f.kept = d.kept;
            take(f);
        }
    }
}

std::vector<Finder::ProgramPath> Finder::program_paths() const {
    const Application& app = claims_.target();
    const std::string name = app.names.empty() ? std::string() : app.names.front();
    const std::string id = app.identifiers.empty() ? std::string() : app.identifiers.front();
    const std::string home_support =
        text::append_path_component(home_, "/Library/Application Support");
    std::vector<ProgramPath> paths = {{app.install_path, true}};
    if (is_single_name(name)) {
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
            const Decision d = claims_.decide(Reason{p.path, kRuleInsidePath, folder}, *program);
            take(Found{file, sweep, d.reason, d.kept});
            break;
        }
    }
}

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

void Finder::temporary_folders(const Take& take) const {
    std::string full = std::string(kTemporaryFolders) + "/";
    const std::size_t base = full.size();
    // A match that stayed where it was: what lies below it passes through it and matches too.
    std::optional<unsigned> through_depth;
    std::optional<Decision> through;
    const fs::WalkReport walked = fs::walk(kTemporaryFolders, [&](const fs::WalkItem& item) {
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
        full.resize(base);
        full.append(rel);
        const Found f{full, "fun_File_GetAllFile_PrivateVarFoldersVd", d->reason, d->kept};
        if (take(f) || d->kept) {
            return fs::WalkAction::SkipDescendants;
        }
        if (!through_depth) {
            through_depth = item.depth;
            through = d;
        }
        return fs::WalkAction::Descend;
    });
    if (walked.unreached > 0) {
        syslog::notice(
            "MSG fun_File_GetAllFile_PrivateVarFoldersVd could not search " +
            std::to_string(walked.unreached) + " folders, the first " +
            text::printable(std::string(kTemporaryFolders) + "/" + walked.first_unreached));
    }
}

} // namespace cv::leftovers
