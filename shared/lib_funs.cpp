/*
 * Finds an application's items in the library folders and, when asked, moves them to the Trash.
 * Sweeps by key hand an identifier to the leftovers Finder through a Claims object, so that other
 * installed applications can claim what they own; sweeps by path read launch job files and compare
 * the program each one starts. Both kinds add their matches to the optional found list and remove
 * through fun_File_DirRemoveToTrash, which returns nothing, so success is read back from the file
 * system. Killing a process by its bundle name stands apart from the sweeps.
 */
#include "shared/lib_funs.h"

#include "platform/bundle/bundle.h"
#include "platform/fs/fs.h"
#include "platform/plist/plist.h"
#include "platform/process/process.h"
#include "platform/syslog/syslog.h"
#include "platform/text/text.h"
#include "shared/guarded_removal.h"
#include "shared/installed_apps.h"
#include "shared/leftover_finder.h"
#include "shared/leftover_match.h"

#include <cerrno>

namespace cv {
namespace {

std::string home_plus(std::string_view relative) {
    return text::append_path_component(fs::home_directory(), relative);
}

// Trash or note one match of a sweep. Answers YES when the item is gone from where it was.
bool take(const std::string& path, bool is_delete, const char* sweep, SweepFindings* found) {
    // Recorded before any removal, so the list holds matches, including those that stay in place
    // when trashing fails.
    if (found != nullptr) {
        found->push_back(SweepFinding{path, sweep});
    }
    if (!is_delete) {
        return false;
    }
    lib_funs::fun_File_DirRemoveToTrash(path);
    // A path too long to look at is not gone.
    return !fs::exists_no_follow(path) && errno == ENOENT;
}

// One place of the finder for a key alone. The installed application whose identifier the key
// is stands for the key; every other installed application claims what it owns.
void sweep_by_key(leftovers::Sweep place, const std::string& key, bool is_delete,
                  SweepFindings* found) {
    // A single word such as "Foo" has label count 0 and sweeps nothing; the public sweeps still
    // answer true.
    if (leftovers::label_count(key) == 0) {
        return;
    }
    const std::string home = fs::home_directory();
    std::vector<leftovers::Application> others =
        leftovers::installed_applications(leftovers::claim_homes({home}));
    // An application whose own identifier is the key would tie with it, 14 against 14 for
    // "com.vendor.app", and by_identifier gives nothing on a tie. Erasing all of them also means
    // that Claims finds no second copy, so its decisions carry no kept text.
    std::erase_if(others, [&](const leftovers::Application& app) {
        return !app.identifiers.empty() && leftovers::same_name(app.identifiers.front(), key);
    });
    // The target is given no names, so it has no name keys and by_name finds nothing for it.
    const leftovers::Claims claims(leftovers::Application{"", {key}, {}}, others);
    leftovers::Finder(claims, home, false).run(place, [&](const leftovers::Found& f) {
        if (found != nullptr) {
            found->push_back(f);
        }
        // In report mode the finder is told true though nothing was moved; when deleting, the
        // answer is whether the path is gone.
        if (!is_delete) {
            return true;
        }
        lib_funs::fun_File_DirRemoveToTrash(f.path);
        return !fs::exists_no_follow(f.path);
    });
}

// The program a job description starts: "Program", else the first "ProgramArguments" element.
bool job_matches(const std::string& file, const std::string& program_path) {
    const auto job = plist::load_file(file);
    if (!job) {
        if (job.error().code == EINVAL || job.error().code == EFBIG) {
            syslog::notice("MSG launch job skipped: " + text::printable(job.error().message));
        }
        return false;
    }
    if (job->as_dict() == nullptr) {
        return false;
    }
    // A "Program" entry settles the matter alone: if it is not text or lies elsewhere,
    // "ProgramArguments" is not consulted.
    if (const plist::Value* program = job->find("Program")) {
        const std::string* text = program->as_string();
        return text != nullptr && leftovers::is_inside_path(*text, program_path);
    }
    const plist::Value* args = job->find("ProgramArguments");
    const plist::Array* list = args != nullptr ? args->as_array() : nullptr;
    if (list == nullptr || list->empty()) {
        return false;
    }
    // Later arguments are ignored: a job that runs "/usr/bin/open" with "/Applications/Foo.app" as
    // its second element does not match that application.
    const std::string* first = list->front().as_string();
    return first != nullptr && leftovers::is_inside_path(*first, program_path);
}

bool sweep_jobs(const std::string& path, bool is_delete, const std::string& folder,
                const char* sweep, SweepFindings* found) {
    // False means only that the folder is missing. An empty path or a folder that cannot be listed
    // answers true with nothing matched.
    if (!fs::exists_following_links(folder)) {
        return false;
    }
    if (path.empty()) {
        return true;
    }
    auto names = fs::list_directory(folder);
    if (!names) {
        return true;
    }
    for (const std::string& name : *names) {
        const std::string file = folder + "/" + name;
        // The system check reads the job file's name, not its program, and spares the file even
        // when the program lies inside the path.
        if (job_matches(file, path) && !leftovers::is_system_name(name)) {
            take(file, is_delete, sweep, found);
        }
    }
    return true;
}

bool sweep_jobs_by_path(const std::string& path, bool is_delete, const char* system_folder,
                        const char* home_folder, const char* sweep, SweepFindings* found) {
    // Short paths such as "/Applications" would match every job.
    if (text::path_components(path).size() < 3) {
        return false;
    }
    // The answers of both sweeps are dropped: true tells the caller that the path was long enough,
    // not that either folder exists or held a match.
    sweep_jobs(path, is_delete, system_folder, sweep, found);
    sweep_jobs(path, is_delete, home_plus(home_folder), sweep, found);
    return true;
}

} // namespace

void lib_funs::fun_File_DirRemoveToTrash(const std::string& path) {
    if (!fs::exists_following_links(path)) {
        // errno still belongs to the failed lookup, so it has to be read before another call can
        // change it.
        if (errno == ENAMETOOLONG) {
            syslog::notice("MSG RemoveToTrash skipped, path too long: " + text::printable(path));
        }
        return;
    }
    (void)remove_guarded(path, "RemoveToTrash", RemovalStep::Trash);
}

void lib_funs::fun_File_DirRemoveToTrashIfEmpty(const std::string& path) {
    const auto attributes = fs::attributes(path);
    if (!attributes || attributes->type != fs::FileType::Directory) {
        return;
    }
    const auto listed = fs::list_directory(path);
    // A folder that cannot be listed is not taken for empty and stays.
    if (listed && listed->empty()) {
        fun_File_DirRemoveToTrash(path);
    }
}

bool lib_funs::fun_File_GetAllPlist_LibraryPreferences(const void* /*ignored*/,
                                                       const std::string& PlistFileName,
                                                       bool IsDelete, SweepFindings* found) {
    // PlistFileName serves as an identifier key, like key in the sweeps below. With ".plist"
    // added, "com.vendor.app" would become a key of four labels and match only names that contain
    // the longer text.
    sweep_by_key(leftovers::Sweep::Preferences, PlistFileName, IsDelete, found);
    return true;
}

bool lib_funs::fun_File_GetAllFile_LibraryCaches(const std::string& key, bool bool_IsDelete,
                                                 SweepFindings* found) {
    sweep_by_key(leftovers::Sweep::Caches, key, bool_IsDelete, found);
    return true;
}

bool lib_funs::fun_File_GetallFile_libraryCookies(const std::string& key, bool bool_IsDelete,
                                                  SweepFindings* found) {
    // A two-label key such as "io.mpv" fits "io.mpv.binarycookies", because that ending is in
    // kTypeEndings.
    sweep_by_key(leftovers::Sweep::Cookies, key, bool_IsDelete, found);
    return true;
}

bool lib_funs::fun_File_GetAllFile_LibraryApplictionState(const std::string& key,
                                                          bool bool_IsDelete,
                                                          SweepFindings* found) {
    sweep_by_key(leftovers::Sweep::SavedState, key, bool_IsDelete, found);
    return true;
}

bool lib_funs::fun_File_GetAllFile_LibraryContainers(const std::string& key, bool bool_IsDelete,
                                                     SweepFindings* found) {
    sweep_by_key(leftovers::Sweep::Containers, key, bool_IsDelete, found);
    return true;
}

bool lib_funs::fun_File_GetAllFile_LibraryGroupContainers(const std::string& key,
                                                          bool bool_IsDelete,
                                                          SweepFindings* found) {
    // The match rule needs no special case for "group.com.vendor.app": the key "com.vendor.app" is
    // found at index 6, right after a dot.
    sweep_by_key(leftovers::Sweep::GroupContainers, key, bool_IsDelete, found);
    return true;
}

bool lib_funs::fun_File_GetAllFile_LibrarySFL(const std::string& key, bool bool_IsDelete,
                                              SweepFindings* found) {
    sweep_by_key(leftovers::Sweep::RecentDocuments, key, bool_IsDelete, found);
    return true;
}

bool lib_funs::fun_File_GetAllFile_LibraryHTTPStorages(const std::string& key, bool bool_IsDelete,
                                                       SweepFindings* found) {
    sweep_by_key(leftovers::Sweep::HTTPStorages, key, bool_IsDelete, found);
    return true;
}

bool lib_funs::fun_File_GetAllFile_LibraryApplicationScripts(const std::string& key,
                                                             bool bool_IsDelete,
                                                             SweepFindings* found) {
    sweep_by_key(leftovers::Sweep::ApplicationScripts, key, bool_IsDelete, found);
    return true;
}

bool lib_funs::fun_File_GetAllFile_LibraryWebKit(const std::string& key, bool bool_IsDelete,
                                                 SweepFindings* found) {
    sweep_by_key(leftovers::Sweep::WebKit, key, bool_IsDelete, found);
    return true;
}

bool lib_funs::fun_File_GetAllFile_LibraryLogs(const std::string& key, bool bool_IsDelete,
                                               SweepFindings* found) {
    sweep_by_key(leftovers::Sweep::Logs, key, bool_IsDelete, found);
    return true;
}

bool lib_funs::fun_File_GetAllPlist_LibraryPreferencesByHost(const std::string& key,
                                                             bool bool_IsDelete,
                                                             SweepFindings* found) {
    // The host part matters for a two-label key: "io.mpv.001122aabbcc.plist" matches once those 13
    // characters are cut, while a longer key needs only the dot that follows it.
    sweep_by_key(leftovers::Sweep::ByHost, key, bool_IsDelete, found);
    return true;
}

bool lib_funs::fun_File_GetAllFile_PrivateVarFoldersVd(const std::string& key, bool bool_IsDelete,
                                                       SweepFindings* found) {
    sweep_by_key(leftovers::Sweep::TemporaryFolders, key, bool_IsDelete, found);
    return true;
}

bool lib_funs::fun_File_GetAllPlist_LibraryLaunchDaemons_ByPath(const std::string& path,
                                                                bool bool_IsDelete,
                                                                SweepFindings* found) {
    // The first folder is taken as it stands, the second is joined to the home directory despite
    // its leading slash.
    return sweep_jobs_by_path(path, bool_IsDelete, "/Library/LaunchDaemons",
                              "/Library/LaunchDaemons",
                              "fun_File_GetAllPlist_LibraryLaunchDaemons_ByPath", found);
}

bool lib_funs::fun_File_GetAllPlist_LibraryLaunchAgents_ByPath(const std::string& path,
                                                               bool bool_IsDelete,
                                                               SweepFindings* found) {
    return sweep_jobs_by_path(path, bool_IsDelete, "/Library/LaunchAgents", "/Library/LaunchAgents",
                              "fun_File_GetAllPlist_LibraryLaunchAgents_ByPath", found);
}

bool lib_funs::fun_File_DeleteAllPlist_ByPath(const std::string& path, bool bool_IsDelete,
                                              const std::string& Str_LibraryLaunch_Path,
                                              SweepFindings* found) {
    // Searches just the folder given and has no length test of its own; is_inside_path still
    // refuses a path of fewer than three components.
    return sweep_jobs(path, bool_IsDelete, Str_LibraryLaunch_Path, "fun_File_DeleteAllPlist_ByPath",
                      found);
}

bool lib_funs::fun_Process_KillByName(const std::string& name) {
    // Refused before the search, so an empty name cannot match a bundle whose CFBundleName is
    // empty.
    if (name.empty()) {
        return false;
    }
    for (const process::RunningApplication& app : process::running_applications()) {
        const auto info = bundle::info_dictionary(app.bundle_path);
        const std::string* bundle_name = info ? info->find_string("CFBundleName") : nullptr;
        if (bundle_name != nullptr && text::equals(*bundle_name, name)) {
            (void)process::force_terminate(app);
            // Stops at the first match, so another running application of the same name is left
            // alone; true says that a match was found, whatever force_terminate answered.
            return true;
        }
    }
    return false;
}

} // namespace cv
