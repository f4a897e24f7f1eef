#include "shared/lib_funs.h"

#include "platform/bundle/bundle.h"
#include "platform/fs/fs.h"
#include "platform/plist/plist.h"
#include "platform/process/process.h"
#include "platform/text/text.h"
#include "shared/guarded_removal.h"

namespace cv {
namespace {

constexpr const char* kPrivateVarFoldersVd = "/private/var/folders/vd";

std::string home_plus(std::string_view relative) {
    return text::append_path_component(fs::home_directory(), relative);
}

// Trash or note one match of a sweep. Answers YES when the item is gone from where it was.
bool take(const std::string& path, bool is_delete, const char* sweep, SweepFindings* found) {
    if (found != nullptr) {
        found->push_back(SweepFinding{path, sweep});
    }
    if (!is_delete) {
        return false;
    }
    lib_funs::fun_File_DirRemoveToTrash(path);
    return !fs::exists_no_follow(path);
}

// The common rule of the name sweeps, over the folders in order.
void sweep_names(std::initializer_list<std::string> folders, const std::string& key, bool is_delete,
                 const char* sweep, SweepFindings* found) {
    if (key.empty()) {
        return;
    }
    for (const std::string& folder : folders) {
        auto names = fs::list_directory(folder);
        if (!names) {
            continue;
        }
        for (const std::string& name : *names) {
            if (text::contains(name, key)) {
                take(folder + "/" + name, is_delete, sweep, found);
            }
        }
    }
}

// The program a job description starts: "Program", else the first "ProgramArguments" element.
bool job_matches(const std::string& file, const std::string& program_path) {
    const auto job = plist::read_file(file);
    if (!job || job->as_dict() == nullptr) {
        return false;
    }
    if (const plist::Value* program = job->find("Program")) {
        const std::string* text = program->as_string();
        return text != nullptr && text::contains(*text, program_path);
    }
    const plist::Value* args = job->find("ProgramArguments");
    const plist::Array* list = args != nullptr ? args->as_array() : nullptr;
    if (list == nullptr || list->empty()) {
        return false;
    }
    const std::string* first = list->front().as_string();
    return first != nullptr && text::contains(*first, program_path);
}

bool sweep_jobs(const std::string& path, bool is_delete, const std::string& folder,
                const char* sweep, SweepFindings* found) {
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
        if (job_matches(file, path)) {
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
    sweep_jobs(path, is_delete, system_folder, sweep, found);
    sweep_jobs(path, is_delete, home_plus(home_folder), sweep, found);
    return true;
}

} // namespace

void lib_funs::fun_File_DirRemoveToTrash(const std::string& path) {
    if (!fs::exists_following_links(path)) {
        return;
    }
    (void)remove_guarded(path, "RemoveToTrash", RemovalStep::Trash);
}

bool lib_funs::fun_File_GetAllPlist_LibraryPreferences(const void* /*ignored*/,
                                                       const std::string& PlistFileName,
                                                       bool IsDelete, SweepFindings* found) {
    sweep_names({"/Library/Preferences", home_plus("/Library/Preferences")}, PlistFileName,
                IsDelete, "fun_File_GetAllPlist_LibraryPreferences", found);
    return true;
}

bool lib_funs::fun_File_GetAllFile_LibraryCaches(const std::string& key, bool bool_IsDelete,
                                                 SweepFindings* found) {
    sweep_names({home_plus("/Library/Caches"), "/Library/Caches"}, key, bool_IsDelete,
                "fun_File_GetAllFile_LibraryCaches", found);
    return true;
}

bool lib_funs::fun_File_GetallFile_libraryCookies(const std::string& key, bool bool_IsDelete,
                                                  SweepFindings* found) {
    sweep_names({home_plus("/Library/Cookies")}, key, bool_IsDelete,
                "fun_File_GetallFile_libraryCookies", found);
    return true;
}

bool lib_funs::fun_File_GetAllFile_LibraryApplictionState(const std::string& key,
                                                          bool bool_IsDelete,
                                                          SweepFindings* found) {
    sweep_names({home_plus("/Library/Saved Application State")}, key, bool_IsDelete,
                "fun_File_GetAllFile_LibraryApplictionState", found);
    return true;
}

bool lib_funs::fun_File_GetAllFile_LibraryContainers(const std::string& key, bool bool_IsDelete,
                                                     SweepFindings* found) {
    sweep_names({home_plus("/Library/Containers")}, key, bool_IsDelete,
                "fun_File_GetAllFile_LibraryContainers", found);
    return true;
}

bool lib_funs::fun_File_GetAllFile_LibraryGroupContainers(const std::string& key,
                                                          bool bool_IsDelete,
                                                          SweepFindings* found) {
    sweep_names({home_plus("/Library/Group Containers")}, key, bool_IsDelete,
                "fun_File_GetAllFile_LibraryGroupContainers", found);
    return true;
}

bool lib_funs::fun_File_GetAllFile_LibrarySFL(const std::string& key, bool bool_IsDelete,
                                              SweepFindings* found) {
    sweep_names({home_plus("/Library/Application Support/com.apple.sharedfilelist/"
                           "com.apple.LSSharedFileList.ApplicationRecentDocuments")},
                key, bool_IsDelete, "fun_File_GetAllFile_LibrarySFL", found);
    return true;
}

bool lib_funs::fun_File_GetAllFile_PrivateVarFoldersVd(const std::string& key, bool bool_IsDelete,
                                                       SweepFindings* found) {
    if (key.empty()) {
        return true;
    }
    // One folder text, rewritten in place per entry.
    std::string full = std::string(kPrivateVarFoldersVd) + "/";
    const std::size_t base = full.size();
    fs::walk(kPrivateVarFoldersVd, [&](const fs::WalkItem& item) {
        if (item.type != fs::FileType::Directory) {
            return fs::WalkAction::Descend;
        }
        full.resize(base);
        full.append(item.relative_path);
        if (!text::contains(full, key)) {
            return fs::WalkAction::Descend;
        }
        const bool gone =
            take(full, bool_IsDelete, "fun_File_GetAllFile_PrivateVarFoldersVd", found);
        // Listing stands for trashing: what lies inside a match would go with it.
        return gone || !bool_IsDelete ? fs::WalkAction::SkipDescendants : fs::WalkAction::Descend;
    });
    return true;
}

bool lib_funs::fun_File_GetAllPlist_LibraryLaunchDaemons_ByPath(const std::string& path,
                                                                bool bool_IsDelete,
                                                                SweepFindings* found) {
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
    return sweep_jobs(path, bool_IsDelete, Str_LibraryLaunch_Path, "fun_File_DeleteAllPlist_ByPath",
                      found);
}

bool lib_funs::fun_Process_KillByName(const std::string& name) {
    if (name.empty()) {
        return false;
    }
    for (const process::RunningApplication& app : process::running_applications()) {
        const auto info = bundle::info_dictionary(app.bundle_path);
        const std::string* bundle_name = info ? info->find_string("CFBundleName") : nullptr;
        if (bundle_name != nullptr && text::equals(*bundle_name, name)) {
            (void)process::force_terminate(app);
            return true;
        }
    }
    return false;
}

} // namespace cv
