#include "shared/lib_funs_AppExtendDelete.h"

#include "cv/build_settings.h"
#include "platform/fs/fs.h"
#include "platform/process/process.h"
#include "platform/syslog/syslog.h"
#include "platform/text/text.h"
#include "platform/trash/remove.h"
#include "shared/guarded_removal.h"
#include "shared/safety.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace cv {
namespace {

constexpr const char* kSelfBundle = "/Applications/Clearvane.app";
constexpr const char* kSharedSupport = "/Library/Application Support/Clearvane";
constexpr const char* kUserSupport = "/Library/Application Support/Clearvane";
constexpr const char* kRootTrash = "/private/var/root/.Trash";

std::string helper_tool_path() {
    return std::string("/Library/PrivilegedHelperTools/") + settings::HelperLabel;
}
std::string helper_plist_path() {
    return std::string("/Library/LaunchDaemons/") + settings::HelperLabel + ".plist";
}

void run_waited(const std::vector<std::string>& argv) {
    (void)process::run(argv);
}

// chmod 0777 of the item itself, then rm -rf, never following a link or leaving the item's
// file system; the second runs whatever the first did.
void force_remove_tree(const std::string& path, const char* step) {
    (void)remove_guarded(path, step, RemovalStep::ForceRemove);
}

std::string trim_blanks(const std::string& s) {
    const std::size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    const std::size_t last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

bool is_self(const std::string& path) {
    return text::equals(text::last_path_component(path), "Clearvane.app");
}

// Steps 5 to 8 of a removal: trash what they match, or (listing) only note it.
class Sweeper {
public:
    Sweeper(bool is_delete, SweepFindings* found) : delete_(is_delete), found_(found) {}

    void run(const std::string& path, const std::string& name, const std::string& publisher) {
        const std::string home = fs::home_directory();
        const std::string P = trim_blanks(publisher);
        const bool has_P = !P.empty();
        const bool name_ok = is_single_name(name);
        const bool P_ok = has_P && is_single_name(P);
        if (!name_ok) {
            syslog::notice(
                "MSG AppExtendDelete skipped the steps of the name, not a single name: " +
                text::printable(name));
        }
        if (has_P && !P_ok) {
            syslog::notice("MSG AppExtendDelete skipped the steps of the publisher folder, not a "
                           "single name: " +
                           text::printable(P));
        }
        const std::string home_support =
            text::append_path_component(home, "/Library/Application Support");
        const std::string system_support = "/Library/Application Support";

        // 5: folders named after the application.
        if (name_ok) {
            folder("/Users/Shared/" + name);
            folder(home_support + "/" + name);
        }
        if (P_ok) {
            folder(home_support + "/" + P);
        }
        if (name_ok) {
            folder(system_support + "/" + name);
        }
        if (P_ok) {
            folder(system_support + "/" + P);
        }
        if (name_ok) {
            folder(text::append_path_component(home, "/Library/Preferences") + "/" + name);
            folder("/Library/Preferences/" + name);
        }

        // 6 and 7: launch agents, then launch daemons, for the same paths.
        std::vector<std::string> programs = {path};
        if (name_ok) {
            programs.push_back(home_support + "/" + name);
            programs.push_back(system_support + "/" + name);
        }
        if (P_ok) {
            programs.push_back(system_support + "/" + P);
            programs.push_back(home_support + "/" + P);
        }
        for (const std::string& program : programs) {
            lib_funs::fun_File_GetAllPlist_LibraryLaunchAgents_ByPath(program, delete_, found_);
        }
        for (const std::string& program : programs) {
            lib_funs::fun_File_GetAllPlist_LibraryLaunchDaemons_ByPath(program, delete_, found_);
        }

        // 8: sweeps by bundle identifier.
        if (!has_P || !text::contains(P, "com.")) {
            return;
        }
        if (!is_bundle_identifier(P)) {
            syslog::notice("MSG AppExtendDelete skipped the sweeps by identifier, not a bundle "
                           "identifier: " +
                           text::printable(P));
            return;
        }
        lib_funs::fun_File_GetAllFile_LibraryCaches(P, delete_, found_);
        lib_funs::fun_File_GetallFile_libraryCookies(P, delete_, found_);
        lib_funs::fun_File_GetAllFile_LibraryApplictionState(P, delete_, found_);
        lib_funs::fun_File_GetAllFile_LibraryContainers(P, delete_, found_);
        lib_funs::fun_File_GetAllFile_LibraryGroupContainers(P, delete_, found_);
        if (text::contains(P, "com.apple")) {
            return;
        }
        lib_funs::fun_File_GetAllPlist_LibraryPreferences(nullptr, P, delete_, found_);
        lib_funs::fun_File_GetAllFile_LibrarySFL(P, delete_, found_);
        lib_funs::fun_File_GetAllFile_PrivateVarFoldersVd(P, delete_, found_);
    }

private:
    void folder(const std::string& path) {
        if (delete_) {
            lib_funs::fun_File_DirRemoveToTrash(path);
            return;
        }
        if (!fs::exists_following_links(path)) {
            return;
        }
        if (found_ != nullptr && removal_target(path, removal_homes()).resolved) {
            found_->push_back(SweepFinding{path, "fun_File_DirRemoveToTrash"});
        }
    }

    bool delete_;
    SweepFindings* found_;
};

void run_command_line(const std::optional<std::string>& command_line) {
    if (command_line && !command_line->empty()) {
        run_waited({"/bin/bash", "-c", *command_line});
    }
}

} // namespace

void lib_funs_AppExtendDelete::fun_Set_HomeDirectory(const std::string& home) {
    set_acting_home(home);
}

std::optional<std::string> lib_funs_AppExtendDelete::fun_Get_HomeDirectory() {
    return acting_home();
}

void lib_funs_AppExtendDelete::fun_AppExtendDelete(const std::string& path,
                                                   const std::string& Str_AppName,
                                                   const std::string& Str_Publisher,
                                                   const std::optional<std::string>& Str_RemovalCml,
                                                   bool bool_IsRuningRing3) {
    if (text::path_components(path).size() < 3) {
        return;
    }
    if (is_self(path)) {
        fun_UninstallMe();
        return;
    }
    const bool root_mode = !bool_IsRuningRing3;
    if (root_mode) {
        force_remove_tree(path, "AppExtendDelete bundle removal");
        fun_AllClean_RootTrash();
    }
    Sweeper(true, nullptr).run(path, Str_AppName, Str_Publisher);
    if (root_mode) {
        run_command_line(Str_RemovalCml);
    }
}

void lib_funs_AppExtendDelete::fun_AppExtendDelete_LastAll(
    const std::string& /*path*/, const std::string& /*Str_AppName*/,
    const std::string& /*Str_Publisher*/, const std::optional<std::string>& Str_RemovalCml,
    bool bool_IsRuningRing3) {
    if (!bool_IsRuningRing3) {
        run_command_line(Str_RemovalCml);
    }
}

SweepFindings lib_funs_AppExtendDelete::fun_AppExtendDelete_Leftovers(
    const std::string& path, const std::string& Str_AppName, const std::string& Str_Publisher) {
    SweepFindings found;
    if (text::path_components(path).size() < 3) {
        return found;
    }
    if (is_self(path)) {
        // A removal of Clearvane removes these instead of sweeping.
        for (const std::string& item : {std::string(kSharedSupport), std::string(kSelfBundle),
                                        helper_tool_path(), helper_plist_path()}) {
            if (fs::exists_following_links(item)) {
                found.push_back(SweepFinding{item, "fun_UninstallMe"});
            }
        }
        return found;
    }
    SweepFindings all;
    Sweeper(false, &all).run(path, Str_AppName, Str_Publisher);
    // A job found for two of the program paths is trashed once.
    for (SweepFinding& f : all) {
        const bool seen = std::any_of(found.begin(), found.end(),
                                      [&](const SweepFinding& g) { return g.path == f.path; });
        if (!seen) {
            found.push_back(std::move(f));
        }
    }
    return found;
}

void lib_funs_AppExtendDelete::fun_UninstallMe() {
    lib_funs::fun_Process_KillByName("Clearvane");
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    lib_funs::fun_File_DirRemoveToTrash(kSharedSupport);
    lib_funs::fun_File_DirRemoveToTrash(kSelfBundle);
    remove_installed_helper(helper_tool_path(), helper_plist_path());
    if (const auto home = fun_Get_HomeDirectory()) {
        force_remove_tree(text::append_path_component(*home, kUserSupport),
                          "KillSelf support folder removal");
    }
    run_waited({"/usr/bin/killall", settings::HelperLabel});
    syslog::notice("NSXPC Listener: MSG KillSelf Unload Server...");
}

void remove_installed_helper(const std::string& tool_path, const std::string& job_path) {
    syslog::notice("NSXPC Listener: MSG KillSelf...");
    lib_funs::fun_File_DirRemoveToTrash(tool_path);
    run_waited({"/bin/rm", "-f", tool_path});
    syslog::notice("NSXPC Listener: MSG KillSelf Delete Server...");
    lib_funs::fun_File_DirRemoveToTrash(job_path);
    run_waited({"/bin/rm", "-f", job_path});
    syslog::notice("NSXPC Listener: MSG KillSelf Delete plist...");
}

void lib_funs_AppExtendDelete::fun_AllClean_RootTrash() {
    // rm -rf of a fixed path, in process so that it neither follows links nor leaves the file
    // system; a missing Trash is no failure.
    (void)removal::remove_tree(kRootTrash);
}

} // namespace cv
