#include "helper/NSObj_Daemon_NSXPCListener.h"

#include "cv/build_settings.h"
#include "cv/team_key.h"
#include "platform/codesign/codesign.h"
#include "platform/fs/fs.h"
#include "platform/plist/plist.h"
#include "platform/process/process.h"
#include "platform/runloop/runloop.h"
#include "platform/securefs/securefs.h"
#include "platform/syslog/syslog.h"
#include "platform/text/text.h"
#include "shared/NSXPCListener_Protocol.h"
#include "shared/guarded_removal.h"
#include "shared/install_path_guard.h"
#include "shared/lib_funs.h"
#include "shared/lib_funs_AppExtendDelete.h"
#include "shared/plan/plan_files.h"
#include "shared/safety.h"

#include <chrono>
#include <fcntl.h>
#include <utility>

namespace cv {

namespace {

namespace proto = NSXPCListener_Protocol;

// The application writes a few hundred bytes; anything near this is not ours.
constexpr std::size_t kMaxPlanFileBytes = 1 << 20;
constexpr const char* kRemovalLogFolder = "/Library/Application Support/Clearvane";
constexpr const char* kRemovalLogName = "remove.log";
constexpr const char* kAwk = "/usr/bin/awk";
// Root's own copies of the files it runs, never the user's path.
constexpr const char* kPrivateCopyFolder = "/private/var/run/vanedaemon.XXXXXX";

// The peer accepted on this connection's thread, with its own handle on the process.
struct Accepted {
    NSObj_Daemon_NSXPCListener::Client client;
    xpc::Peer peer;
};
thread_local std::optional<Accepted> t_accepted;

Status check_peer(const xpc::Peer& peer) {
    return codesign::verify_peer(peer, settings::AppIdentifier, settings::TeamPublicKey);
}

std::string contents_file(const char* name) {
    return plan::file_path(plan::kHelperContentsPath, name);
}

void refuse(const std::string& what, const std::string& reason) {
    syslog::notice("NSXPC Listener: refused " + text::printable(what) + ": " +
                   text::printable(reason));
}

// One instruction file, taken at most once: a refused file is logged and left as it is, and a
// file older than the plan was left by an earlier analysis and is never acted on.
struct Instruction {
    bool present = false; // read, whether used or not
    std::optional<std::string> bytes;
};

Instruction take_instruction(const securefs::SafeFolder& folder, const char* name, uid_t user,
                             std::chrono::system_clock::time_point plan_written) {
    securefs::OwnedFile file = securefs::read_owned_file(folder, name, user, kMaxPlanFileBytes);
    Instruction out;
    if (file.state == securefs::OwnedFile::State::Refused) {
        refuse(contents_file(name), file.reason);
    } else if (file.state == securefs::OwnedFile::State::Read) {
        out.present = true;
        if (file.modified < plan_written) {
            refuse(contents_file(name), "older than the plan, left by an earlier analysis");
        } else {
            out.bytes = std::move(file.bytes);
        }
    }
    return out;
}

} // namespace

NSObj_Daemon_NSXPCListener::NSObj_Daemon_NSXPCListener()
    : mpr_str_FoldersAndFiles_FilePath(contents_file(plan::kFoldersFilesFile)),
      mpr_str_RemovalCml_FilePath(contents_file(plan::kRemovalCmlFile)),
      mpr_str_RemovalCmlShell_FilePath(contents_file(plan::kRemovalCmlShellFile)),
      mpr_str_RemovalCmlAllYes_FilePath(contents_file(plan::kRemovalCmlAllYesFile)),
      mpr_str_HelperTool_FilePath(std::string("/Library/PrivilegedHelperTools/") +
                                  settings::HelperLabel),
      mpr_str_HelperTool_PlistFilePath(std::string("/Library/LaunchDaemons/") +
                                       settings::HelperLabel + ".plist") {}

std::unique_ptr<NSObj_Daemon_NSXPCListener> NSObj_Daemon_NSXPCListener::init() {
    auto listener = xpc::Listener::for_service(settings::HelperLabel);
    if (!listener) {
        syslog::notice("NSXPC Listener: cannot listen: " +
                       text::printable(listener.error().message));
        return nullptr;
    }
    std::unique_ptr<NSObj_Daemon_NSXPCListener> self(new NSObj_Daemon_NSXPCListener());
    self->mpr_Listener = std::move(*listener);
    self->mpr_Listener->set_delegate(self.get());
    xpc::Interface interface;
    auto* object = self.get();
    interface.add(proto::Listener_Msg_DeleteFoldersFiles, [object](const std::string&) {
        std::string answer;
        object->Listener_Msg_DeleteFoldersFiles([&answer](const std::string& t) { answer = t; });
        return answer;
    });
    interface.add(proto::Listener_Msg_KillSelf, [object](const std::string&) {
        std::string answer;
        object->Listener_Msg_KillSelf([&answer](const std::string& t) { answer = t; });
        return answer;
    });
    self->mpr_Listener->set_interface(std::move(interface));
    return self;
}

void NSObj_Daemon_NSXPCListener::mpu_pro_Listener_Run() {
    if (auto resumed = mpr_Listener->resume(); !resumed) {
        syslog::notice("NSXPC Listener: cannot listen: " +
                       text::printable(resumed.error().message));
        return;
    }
    mpu_pro_Listener_GetSelfVersion();
    runloop::run_until_terminated();
}

void NSObj_Daemon_NSXPCListener::mpu_pro_Listener_GetSelfVersion() {
    if (!fs::exists_no_follow(mpr_str_HelperTool_PlistFilePath)) {
        syslog::notice(std::string("NSXPC cant not find ") + settings::HelperLabel + ".plist");
        return;
    }
    std::string version = "NULL";
    if (auto job = plist::read_file(mpr_str_HelperTool_PlistFilePath)) {
        if (const std::string* v = job->find_string("DaemonServer Version")) {
            version = *v;
        }
    }
    syslog::notice(std::string(settings::HelperLabel) + " Version " + text::printable(version) +
                   " NSXPC is running...");
}

bool NSObj_Daemon_NSXPCListener::should_accept(const xpc::Peer& peer) {
    syslog::notice("NSXPC Listener: New connection come in...");
    t_accepted.reset();
    // The requirement of "SMAuthorizedClients": the application's identifier, our team's key.
    const Status signed_ok = check_peer(peer);
    if (!signed_ok) {
        refuse("the connection of pid " + std::to_string(peer.pid) + " uid " +
                   std::to_string(peer.uid),
               signed_ok.error().message);
        return false;
    }
    xpc::Peer kept{peer.pid, peer.uid, peer.gid,
                   UniqueFd(::fcntl(peer.pidfd.get(), F_DUPFD_CLOEXEC, 0))};
    if (!kept.pidfd.valid()) {
        refuse("the connection of pid " + std::to_string(peer.pid), "no process handle to keep");
        return false;
    }
    t_accepted = Accepted{Client{peer.uid, peer.gid}, std::move(kept)};
    return true;
}

std::optional<NSObj_Daemon_NSXPCListener::Client> NSObj_Daemon_NSXPCListener::current_client() {
    if (!t_accepted) {
        return std::nullopt;
    }
    // Asked again for every request: the check at connect time says nothing of what the
    // process, or whoever holds its socket now, has become since.
    if (const Status still = check_peer(t_accepted->peer); !still) {
        refuse("the request of pid " + std::to_string(t_accepted->peer.pid) + " uid " +
                   std::to_string(t_accepted->client.uid),
               still.error().message);
        t_accepted.reset();
        return std::nullopt;
    }
    return t_accepted->client;
}

void NSObj_Daemon_NSXPCListener::Listener_Msg_DeleteFoldersFiles(const Reply& reply) {
    syslog::notice("NSXPC Listener: MSG DeleteFoldersFiles...");
    const auto client = current_client();
    if (!client) {
        refuse("the removal request", "no accepted client");
        reply(proto::kDeleteFoldersFilesFailed);
        return;
    }
    auto not_found = [&] {
        syslog::notice("MSG DeleteFoldersFiles: Can not find Delete_FoldersFiles.txt");
        reply(proto::kDeleteFoldersFilesFailed);
    };

    auto folder = securefs::SafeFolder::open(plan::kHelperContentsPath);
    if (!folder) {
        if (folder.error().code == ENOENT) {
            not_found();
        } else {
            refuse(plan::kHelperContentsPath, folder.error().message);
            reply(proto::kDeleteFoldersFilesFailed);
        }
        return;
    }
    securefs::OwnedFile plan_file =
        securefs::read_owned_file(*folder, plan::kFoldersFilesFile, client->uid, kMaxPlanFileBytes);
    if (plan_file.state == securefs::OwnedFile::State::Missing) {
        not_found();
        return;
    }
    if (plan_file.state == securefs::OwnedFile::State::Refused) {
        refuse(mpr_str_FoldersAndFiles_FilePath, plan_file.reason);
        reply(proto::kDeleteFoldersFilesFailed);
        return;
    }
    // Judged before anything runs: a plan for another home or a path outside the application
    // folders fails the request with nothing read, run or removed.
    const std::optional<plan::Plan> plan = plan::parse_plan(plan_file.bytes);
    if (plan) {
        const auto home = fs::home_directory_of(client->uid);
        if (!home || plan->CurrentUserHomeDirPath != *home) {
            refuse(mpr_str_FoldersAndFiles_FilePath,
                   "CurrentUserHomeDirPath " + plan->CurrentUserHomeDirPath +
                       " is not the home of uid " + std::to_string(client->uid));
            reply(proto::kDeleteFoldersFilesFailed);
            return;
        }
        if (!is_plain_absolute_path(plan->FilePath) || !is_allowed_install_path(plan->FilePath)) {
            refuse(mpr_str_FoldersAndFiles_FilePath,
                   "FilePath " + plan->FilePath + " is outside the application folders");
            reply(proto::kDeleteFoldersFilesFailed);
            return;
        }
        // The folder rules look at names only: "/Applications/Utilities" or another user's
        // "Desktop/x" pass them, and root must touch neither for this user.
        const std::optional<std::string> resolved = securefs::resolve_parent(plan->FilePath);
        const std::string& judged = resolved ? *resolved : plan->FilePath;
        if (is_in_another_home(plan->FilePath, *home) || is_in_another_home(judged, *home)) {
            refuse(mpr_str_FoldersAndFiles_FilePath,
                   "FilePath " + plan->FilePath + " lies in another user's home");
            reply(proto::kDeleteFoldersFilesFailed);
            return;
        }
        std::vector<std::string> homes = removal_homes();
        homes.push_back(securefs::real_path_or_same(*home));
        if (resolved && is_protected_folder(*resolved, homes)) {
            refuse(mpr_str_FoldersAndFiles_FilePath,
                   "FilePath " + plan->FilePath + " is a protected folder");
            reply(proto::kDeleteFoldersFilesFailed);
            return;
        }
    }

    std::optional<std::string> removal_cml;
    if (auto cml =
            take_instruction(*folder, plan::kRemovalCmlFile, client->uid, plan_file.modified);
        cml.bytes) {
        removal_cml = plan::parse_removal_cml(*cml.bytes);
    }

    std::optional<std::string> family_cml;
    if (auto all_yes =
            take_instruction(*folder, plan::kRemovalCmlAllYesFile, client->uid, plan_file.modified);
        all_yes.present) {
        if (all_yes.bytes) {
            family_cml = plan::parse_removal_cml(*all_yes.bytes);
        }
        (void)securefs::remove_entry(*folder, plan::kRemovalCmlAllYesFile);
    }

    if (auto shell =
            take_instruction(*folder, plan::kRemovalCmlShellFile, client->uid, plan_file.modified);
        shell.present) {
        if (shell.bytes) {
            // awk gets root's own copy of the bytes judged above, never the user's path again.
            if (auto copy = securefs::make_private_copy(*shell.bytes, kPrivateCopyFolder,
                                                        plan::kRemovalCmlShellFile)) {
                (void)process::run({kAwk, "-f", *copy, "/dev/null"});
                securefs::remove_private_copy(*copy);
            }
        }
        (void)securefs::remove_entry(*folder, plan::kRemovalCmlShellFile);
        syslog::notice(mpr_str_RemovalCmlShell_FilePath);
    }

    if (!plan) {
        reply(proto::kDeleteFoldersFilesSuccess);
        return;
    }

    const std::string message = "MSG DeleteFoldersFiles: " + plan->AppName + " -> " +
                                plan->FilePath + " -> " + plan->CurrentUserHomeDirPath;
    syslog::notice(text::printable(message));
    // In the user's rights: root never writes where the user could point it.
    if (auto written = securefs::replace_file_as_user(
            client->uid, client->gid, plan->CurrentUserHomeDirPath + kRemovalLogFolder,
            kRemovalLogName, message);
        !written && written.error().code != ENOENT) {
        refuse("the removal log", written.error().message);
    }

    lib_funs::fun_File_DirRemoveToTrash(plan->FilePath);

    lib_funs_AppExtendDelete::fun_Set_HomeDirectory(plan->CurrentUserHomeDirPath);
    if (removal_cml) {
        std::string expanded;
        for (const char c : *removal_cml) {
            if (c == '~') {
                expanded += plan->CurrentUserHomeDirPath;
            } else {
                expanded += c;
            }
        }
        removal_cml = std::move(expanded);
    }
    lib_funs_AppExtendDelete::fun_AppExtendDelete(plan->FilePath, plan->AppName, plan->Publisher,
                                                  removal_cml, false);
    if (family_cml) {
        syslog::notice(text::printable(message) + " All Yes");
        lib_funs_AppExtendDelete::fun_AppExtendDelete_LastAll("", "", "", family_cml, false);
    }
    reply(proto::kDeleteFoldersFilesSuccess);
}

void NSObj_Daemon_NSXPCListener::Listener_Msg_KillSelf(const Reply& reply) {
    if (!current_client()) {
        // Not the application any more: nothing is removed and no success is claimed.
        reply("");
        return;
    }
    remove_installed_helper(mpr_str_HelperTool_FilePath, mpr_str_HelperTool_PlistFilePath);
    // Our service manager stops the job on this unload, so the lines below may not happen.
    (void)process::run({"/bin/launchctl", "unload", mpr_str_HelperTool_PlistFilePath});
    syslog::notice("NSXPC Listener: MSG KillSelf Unload Server...");
    reply(proto::kKillSelfSuccess);
}

} // namespace cv
