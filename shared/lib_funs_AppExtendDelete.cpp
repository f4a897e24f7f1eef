#include "shared/lib_funs_AppExtendDelete.h"

#include "cv/build_settings.h"
#include "platform/fs/fs.h"
#include "platform/process/process.h"
#include "platform/sys/sys.h"
#include "platform/syslog/syslog.h"
#include "platform/text/text.h"
#include "platform/trash/remove.h"
#include "shared/guarded_removal.h"
#include "shared/installed_apps.h"
#include "shared/keep_rules.h"
#include "shared/leftover_finder.h"
#include "shared/package_receipts.h"
#include "shared/running_copies.h"
#include "shared/safety.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace cv {
namespace {

constexpr const char* kSelfBundle = "/Applications/Clearvane.app";
constexpr const char* kSharedSupport = "/Library/Application Support/Clearvane";
// Appended to the recorded home directory, unlike the shared folder of the same text, which is
// used as an absolute path.
constexpr const char* kUserSupport = "/Library/Application Support/Clearvane";
// Compared as text with the recorded entries, so those must use this spelling: one starting with
// /var/root is not recognised, although /var leads to /private/var.
constexpr const char* kRootTrash = "/private/var/root/.Trash";

std::string helper_tool_path() {
    return std::string("/Library/PrivilegedHelperTools/") + settings::HelperLabel;
}
std::string helper_plist_path() {
    return std::string("/Library/LaunchDaemons/") + settings::HelperLabel + ".plist";
}

// The result is dropped, so the caller's next step runs whether or not the command succeeded.
void run_waited(const std::vector<std::string>& argv) {
    (void)process::run(argv);
}

// chmod 0777 of the item itself, then rm -rf, never following a link or leaving the item's
// file system; the second runs whatever the first did.
void force_remove_tree(const std::string& path, const char* step) {
    (void)remove_guarded(path, step, RemovalStep::ForceRemove);
}

// Strips spaces and tabs only, not line breaks. For " com.a.b" followed by a tab, first is 1 and
// last is 7, so 7 characters from index 1 remain. A text of blanks alone gives an empty string;
// without that test substr would be called with npos and throw.
std::string trim_blanks(const std::string& s) {
    const std::size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    const std::size_t last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

// Only the installed application itself, by its own path: a bundle of that name anywhere else
// (inside another bundle, in a home, another spelling of the name) is an application like any
// other, and taking it for Clearvane would remove the real one and the helper.
bool is_self(const std::string& path) {
    return path == kSelfBundle;
}

// The application as the sweeps see it, with the guards on texts from its information list.
leftovers::Application identity_of(const std::string& path, const std::string& name,
                                   const std::string& publisher) {
    // The publisher text serves both as a folder name and as a bundle identifier, and each use is
    // checked separately. The checks here only log: name and P go on to read_application either
    // way. An empty publisher is passed on without a notice.
    const std::string P = trim_blanks(publisher);
    if (!is_single_name(name)) {
        syslog::notice("MSG AppExtendDelete skipped the steps of the name, not a single name: " +
                       text::printable(name));
    }
    if (!P.empty() && !is_single_name(P)) {
        syslog::notice("MSG AppExtendDelete skipped the steps of the publisher folder, not a "
                       "single name: " +
                       text::printable(P));
    }
    if (!P.empty() && leftovers::label_count(P) == 0) {
        syslog::notice("MSG AppExtendDelete skipped the sweeps by identifier, not a bundle "
                       "identifier: " +
                       text::printable(P));
    }
    return leftovers::read_application(path, name, P);
}

// The files of the application's packages beside what the sweeps found: what a sweep takes
// already (a folder whole, say) is not listed twice.
void list_package_files(const leftovers::Claims& claims,
                        const std::vector<leftovers::Application>& installed,
                        SweepFindings& found) {
    const std::size_t swept = found.size();
    for (leftovers::Found& f : receipts::find(claims, installed, receipts::read_receipts())) {
        const bool taken =
            std::any_of(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(swept),
                        [&](const SweepFinding& s) {
                            return !s.kept && leftovers::is_inside_path(f.path, s.path);
                        });
        if (!taken) {
            found.push_back(std::move(f));
        }
    }
}

// A privileged tool's daemon and the tool are root's alone: root unloads the job through the
// service manager before its description goes, so that nothing keeps running from a removed
// tool; in anyone else's rights they stay, for root's part of the removal.
void remove_privileged_tool_item(const std::string& path) {
    if (!sys::is_superuser()) {
        return;
    }
    if (path.starts_with("/Library/LaunchDaemons/")) {
        const auto unloaded = process::run({"/bin/launchctl", "unload", path});
        const int status = unloaded ? unloaded->exit_status : -1;
        syslog::notice("MSG AppExtendDelete unloaded the privileged tool's job " +
                       text::printable(path) +
                       (status == 0 ? ""
                                    : " (launchctl unload: status " + std::to_string(status) +
                                          ", not loaded or not reached)"));
    }
    lib_funs::fun_File_DirRemoveToTrash(path);
}

// The installed applications whose claims a removal honours: those of the process's home and of
// the home the removal acts for, and of every home in /Users.
std::vector<leftovers::Application> installed_for_claims() {
    std::vector<std::string> homes = {fs::home_directory()};
    if (const auto recorded = lib_funs_AppExtendDelete::fun_Get_HomeDirectory()) {
        homes.push_back(*recorded);
    }
    return leftovers::installed_applications(leftovers::claim_homes(homes));
}

leftovers::Claims claims_of(const leftovers::Application& identity) {
    return leftovers::Claims(identity, installed_for_claims());
}

// The leftover sweeps of a removal (the home's and the system's places) through the one leftover
// finder: trash what it finds, or (listing) only note it. What another installed copy shares is
// left, and said so.
void sweep(const leftovers::Application& identity, bool is_delete, SweepFindings* found) {
    const std::string home = fs::home_directory();
    const std::vector<leftovers::Application> installed = installed_for_claims();
    const leftovers::Claims claims(identity, installed);
    leftovers::Finder(claims, home).run_all([&](const leftovers::Found& found_item) {
        // What the user kept, now or in Settings, stays like what another copy shares.
        leftovers::Found f = found_item;
        if (!f.kept) {
            f.kept = keep::scoped_why_kept(f.path);
        }
        if (f.kept) {
            if (is_delete) {
                syslog::notice("MSG AppExtendDelete kept " + text::printable(f.path) + ", " +
                               text::printable(*f.kept));
            }
            if (found != nullptr) {
                found->push_back(f);
            }
            return true;
        }
        if (!is_delete) {
            // Only what the removal step would accept.
            if (found != nullptr && removal_target(f.path, removal_homes()).resolved) {
                found->push_back(f);
            }
            return true;
        }
        if (f.sweep == leftovers::kSweepPrivilegedTool) {
            remove_privileged_tool_item(f.path);
        } else if (f.sweep == leftovers::kSweepTrashIfEmpty) {
            lib_funs::fun_File_DirRemoveToTrashIfEmpty(f.path);
        } else {
            lib_funs::fun_File_DirRemoveToTrash(f.path);
        }
        return !fs::exists_no_follow(f.path);
    });
    // What the application's packages installed goes only through root, with an administrator's
    // yes (the helper asks for it by name): a removal lists it and never sweeps it.
    if (!is_delete && found != nullptr) {
        list_package_files(claims, installed, *found);
    }
}

void run_command_line(const std::optional<std::string>& command_line) {
    if (command_line && !command_line->empty()) {
        // The whole text is one argument after -c, so bash itself interprets its quotes, pipes and
        // variables.
        run_waited({"/bin/bash", "-c", *command_line});
    }
}

} // namespace

// Call this before a removal or listing: sweep and fun_UninstallMe read the value, and without it
// fun_UninstallMe skips the support folder in the home.
void lib_funs_AppExtendDelete::fun_Set_HomeDirectory(const std::string& home) {
    set_acting_home(home);
}

std::optional<std::string> lib_funs_AppExtendDelete::fun_Get_HomeDirectory() {
    return acting_home();
}

void lib_funs_AppExtendDelete::fun_Set_ActingUser(uid_t user) {
    set_acting_user(user);
}

void lib_funs_AppExtendDelete::fun_AppExtendDelete(const std::string& path,
                                                   const std::string& Str_AppName,
                                                   const std::string& Str_Publisher,
                                                   const std::optional<std::string>& Str_RemovalCml,
                                                   bool bool_IsRuningRing3) {
    // Read before root mode deletes the bundle; nothing to read for a call that sweeps nothing.
    const bool sweeps = text::path_components(path).size() >= 3 && !is_self(path);
    // The condition in sweeps mirrors the two early returns of the overload called here, so the
    // empty identity never reaches a sweep. Change both places together.
    fun_AppExtendDelete(path, Str_AppName, Str_Publisher, Str_RemovalCml, bool_IsRuningRing3,
                        sweeps ? fun_AppExtendDelete_Identity(path, Str_AppName, Str_Publisher)
                               : leftovers::Application{});
}

// Call this while the bundle is still at path and hand the result to the overload below, which can
// then sweep after the bundle is gone.
leftovers::Application lib_funs_AppExtendDelete::fun_AppExtendDelete_Identity(
    const std::string& path, const std::string& Str_AppName, const std::string& Str_Publisher) {
    return identity_of(path, Str_AppName, Str_Publisher);
}

void lib_funs_AppExtendDelete::fun_AppExtendDelete(const std::string& path,
                                                   const std::string& /*Str_AppName*/,
                                                   const std::string& /*Str_Publisher*/,
                                                   const std::optional<std::string>& Str_RemovalCml,
                                                   bool bool_IsRuningRing3,
                                                   const leftovers::Application& identity) {
    if (text::path_components(path).size() < 3) {
        return;
    }
    if (is_self(path)) {
        fun_UninstallMe();
        return;
    }
    const bool root_mode = !bool_IsRuningRing3;
    // The removal command runs here only in root mode, after the sweep; otherwise it is left to
    // fun_AppExtendDelete_LastAll, which tests the same flag the other way round.
    if (root_mode) {
        force_remove_tree(path, "AppExtendDelete bundle removal");
        fun_AllClean_RootTrash();
    }
    sweep(identity, true, nullptr);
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
            // This is the test fun_File_DirRemoveToTrash starts with, so a dangling link is not
            // listed.
            if (fs::exists_following_links(item)) {
                found.push_back(
                    SweepFinding{item, "fun_UninstallMe", {"Clearvane", "self-removal", "/"}});
            }
        }
        return found;
    }
    sweep(identity_of(path, Str_AppName, Str_Publisher), false, &found);
    return found;
}

void lib_funs_AppExtendDelete::fun_UninstallMe() {
    // What runs from the bundle being removed, and only the acting user's: by the name
    // "Clearvane" root would stop the first of any user's applications that carries it.
    (void)stop_running_copies(kSelfBundle, acting_user());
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

std::vector<std::string> privileged_tools_to_remove(const leftovers::Application& identity) {
    std::vector<std::string> out;
    const leftovers::Claims claims = claims_of(identity);
    leftovers::Finder(claims, fs::home_directory())
        .run(leftovers::Sweep::PrivilegedTools, [&](const leftovers::Found& f) {
            if (!f.kept) {
                out.push_back(f.path);
            }
            return true;
        });
    return out;
}

// Each file is first moved to the Trash, then rm -f takes away what the move left, such as a
// dangling link the first step passes over. After a successful move rm -f finds nothing and stays
// quiet.
void remove_installed_helper(const std::string& tool_path, const std::string& job_path) {
    syslog::notice("NSXPC Listener: MSG KillSelf...");
    lib_funs::fun_File_DirRemoveToTrash(tool_path);
    run_waited({"/bin/rm", "-f", tool_path});
    syslog::notice("NSXPC Listener: MSG KillSelf Delete Server...");
    lib_funs::fun_File_DirRemoveToTrash(job_path);
    run_waited({"/bin/rm", "-f", job_path});
    syslog::notice("NSXPC Listener: MSG KillSelf Delete plist...");
}

namespace {

// Per thread: the helper serves each request on its connection's own thread.
thread_local std::vector<std::string> t_root_trash_entries;

} // namespace

// Must be called on the thread that later runs the removal, since another thread has its own list.
// The entry is not checked until fun_AllClean_RootTrash uses it.
void lib_funs_AppExtendDelete::fun_Set_RootTrashEntry(const std::string& entry) {
    t_root_trash_entries.push_back(entry);
}

void lib_funs_AppExtendDelete::fun_AllClean_RootTrash() {
    std::vector<std::string> entries;
    // Emptying the list first means an entry is tried once; one that fails is not carried into a
    // later request on the same thread.
    entries.swap(t_root_trash_entries);
    // The closing "/" keeps a neighbour such as .TrashOld from passing. The prefix has 25
    // characters: an entry ending in .Trash/Foo.app leaves Foo.app and is removed, .Trash/Foo/bar
    // leaves two components and is skipped, and the bare folder is not longer than 25, so the
    // Trash itself is never removed.
    const std::string folder = std::string(kRootTrash) + "/";
    for (const std::string& entry : entries) {
        // Only an entry directly in root's Trash; removed in process, neither following links
        // nor leaving the file system.
        if (entry.size() > folder.size() && entry.compare(0, folder.size(), folder) == 0 &&
            is_single_name(entry.substr(folder.size()))) {
            (void)removal::remove_tree(entry);
        }
    }
}

} // namespace cv
