#include "helper/NSObj_Daemon_NSXPCListener.h"

#include "cv/build_settings.h"
#include "cv/team_key.h"
#include "helper/orphan_request.h"
#include "helper/plan_judgement.h"
#include "helper/root_request.h"
#include "platform/codesign/codesign.h"
#include "platform/elevation/elevation.h"
#include "platform/fs/fs.h"
#include "platform/plist/plist.h"
#include "platform/process/process.h"
#include "platform/process/process_ref.h"
#include "platform/runloop/runloop.h"
#include "platform/securefs/securefs.h"
#include "platform/syslog/syslog.h"
#include "platform/text/text.h"
#include "shared/NSXPCListener_Protocol.h"
#include "shared/guarded_removal.h"
#include "shared/installed_apps.h"
#include "shared/keep_rules.h"
#include "shared/leftover_finder.h"
#include "shared/leftover_match.h"
#include "shared/lib_funs.h"
#include "shared/lib_funs_AppExtendDelete.h"
#include "shared/package_receipts.h"
#include "shared/plan/plan_files.h"

#include <chrono>
#include <utility>

namespace cv {

namespace {

namespace proto = NSXPCListener_Protocol;

// The application writes a few hundred bytes; anything near this is not ours.
constexpr std::size_t kMaxPlanFileBytes = 1 << 20;
// The bundle's information list is a list from outside like any other.
constexpr std::size_t kMaxInfoBytes = plist::Limits{}.max_bytes;
constexpr const char* kRemovalLogFolder = "/Library/Application Support/Clearvane";
constexpr const char* kRemovalLogName = "remove.log";
// A few hundred bytes to write: anything near this is a writer someone stopped.
constexpr std::chrono::seconds kRemovalLogTime{5};
constexpr const char* kAwk = "/usr/bin/awk";
// Root's own copies of the files it runs, never the user's path.
constexpr const char* kPrivateCopyFolder = "/private/var/run/vanedaemon.XXXXXX";

// The peer accepted on this connection's thread, with its own handle on the process.
struct Accepted {
    NSObj_Daemon_NSXPCListener::Client client;
    process::ProcessRef process;
};
thread_local std::optional<Accepted> t_accepted;

// What an administrator answers, through polkit, for the process accepted on this connection
// (its pidfd, never a bare pid) asking for action with what the prompt shows.
elevation::Decision ask_administrator(const char* action,
                                      std::map<std::string, std::string> details) {
    elevation::Decision decision;
    if (!t_accepted) {
        decision.message = "no accepted client";
    } else if (auto subject = elevation::subject_of(t_accepted->process); !subject) {
        decision.message = subject.error().message;
    } else {
        elevation::Request request;
        request.action_id = action;
        request.details = std::move(details);
        decision = elevation::check_authorization(*subject, request);
    }
    return decision;
}

Status check_peer(const process::ProcessRef& peer) {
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
        refuse(plan::file_path(folder.path(), name), file.reason);
    } else if (file.state == securefs::OwnedFile::State::Read) {
        out.present = true;
        if (file.modified < plan_written) {
            refuse(plan::file_path(folder.path(), name),
                   "older than the plan, left by an earlier analysis");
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
    interface.add(proto::Listener_Msg_DeleteOrphans, [object](const std::string& items) {
        std::string answer;
        object->Listener_Msg_DeleteOrphans(items, [&answer](const std::string& t) { answer = t; });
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
    process::ProcessRef kept = peer.process();
    // The requirement of "SMAuthorizedClients": the application's identifier, our team's key.
    const Status signed_ok = check_peer(kept);
    if (!signed_ok) {
        refuse("the connection of pid " + std::to_string(peer.pid) + " uid " +
                   std::to_string(peer.uid),
               signed_ok.error().message);
        return false;
    }
    if (!kept.has_handle()) {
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
    if (const Status still = check_peer(t_accepted->process); !still) {
        refuse("the request of pid " + std::to_string(t_accepted->process.pid()) + " uid " +
                   std::to_string(t_accepted->client.uid),
               still.error().message);
        t_accepted.reset();
        return std::nullopt;
    }
    return t_accepted->client;
}

namespace {

// The plan file as the request takes it, through the folder it was read from.
struct TakenPlan {
    enum class State { Missing, Refused, Taken };
    State state = State::Missing;
    std::optional<securefs::SafeFolder> folder;
    securefs::OwnedFile file;
};

// The plan and its instruction files lie together in the first folder of plan::plan_folders
// that holds a plan: the user's own plan folder (the application's Contents folder may be
// root's), then the Contents folder. Both are read with the same checks; the user's folder must
// also be the user's own, which no one else may write in, or root refuses the plan it holds.
TakenPlan take_plan(uid_t user, const std::optional<std::string>& home) {
    TakenPlan out;
    std::vector<std::string> folders = {plan::kHelperContentsPath};
    if (home) {
        folders = plan::plan_folders(*home);
    }
    for (const std::string& path : folders) {
        const bool users_own = path != plan::kHelperContentsPath;
        auto folder = securefs::SafeFolder::open(path);
        if (!folder) {
            if (folder.error().code == ENOENT) {
                continue;
            }
            refuse(path, folder.error().message);
            out.state = TakenPlan::State::Refused;
            return out;
        }
        if (users_own) {
            if (!securefs::entry_exists(*folder, plan::kFoldersFilesFile)) {
                continue;
            }
            if (auto why = securefs::owned_folder_refusal(*folder, user)) {
                refuse(path, *why);
                out.state = TakenPlan::State::Refused;
                return out;
            }
        }
        out.file =
            securefs::read_owned_file(*folder, plan::kFoldersFilesFile, user, kMaxPlanFileBytes);
        if (out.file.state == securefs::OwnedFile::State::Missing) {
            continue;
        }
        if (out.file.state == securefs::OwnedFile::State::Refused) {
            refuse(plan::file_path(path, plan::kFoldersFilesFile), out.file.reason);
            out.state = TakenPlan::State::Refused;
            return out;
        }
        out.state = TakenPlan::State::Taken;
        out.folder.emplace(std::move(*folder));
        return out;
    }
    return out;
}

// What the instruction files ask for. "Delete_Cml.txt" stays; the family file is consumed here;
// the shell file is consumed once it has run.
struct Instructions {
    std::optional<std::string> removal_cml;
    std::optional<std::string> family_cml;
    bool shell_present = false;
    std::optional<std::string> shell_program;
};

Instructions take_instructions(const securefs::SafeFolder& folder, uid_t user,
                               std::chrono::system_clock::time_point plan_written) {
    Instructions out;
    if (auto cml = take_instruction(folder, plan::kRemovalCmlFile, user, plan_written); cml.bytes) {
        out.removal_cml = plan::parse_removal_cml(*cml.bytes);
    }
    if (auto all_yes = take_instruction(folder, plan::kRemovalCmlAllYesFile, user, plan_written);
        all_yes.present) {
        if (all_yes.bytes) {
            out.family_cml = plan::parse_removal_cml(*all_yes.bytes);
        }
        (void)securefs::remove_entry(folder, plan::kRemovalCmlAllYesFile);
    }
    auto shell = take_instruction(folder, plan::kRemovalCmlShellFile, user, plan_written);
    out.shell_present = shell.present;
    out.shell_program = std::move(shell.bytes);
    return out;
}

void run_shell_instructions(const securefs::SafeFolder& folder, const Instructions& taken) {
    if (!taken.shell_present) {
        return;
    }
    if (taken.shell_program) {
        // awk gets root's own copy of the bytes judged above, never the user's path again.
        if (auto copy = securefs::make_private_copy(*taken.shell_program, kPrivateCopyFolder,
                                                    plan::kRemovalCmlShellFile)) {
            (void)process::run({kAwk, "-f", *copy, "/dev/null"});
            securefs::remove_private_copy(*copy);
        }
    }
    (void)securefs::remove_entry(folder, plan::kRemovalCmlShellFile);
    syslog::notice(plan::file_path(folder.path(), plan::kRemovalCmlShellFile));
}

// Root's sweeps of one removal: the names and identifiers they take items by, read once through
// the bundle's held folder before anything is asked, and why they would need an administrator's
// yes (the end of the note that says they did not run), if they do.
struct RootSweeps {
    std::string place; // the bundle as root reaches it
    leftovers::Application identity;
    std::optional<std::string> needs_yes;
};

// The accepted plan, as root: the removal log in the user's rights, the item to root's Trash,
// then the executor and the family command line. Without the system sweeps root only empties
// the bundle from its Trash and runs what an administrator allowed.
void carry_out(const plan::Plan& plan, const NSObj_Daemon_NSXPCListener::Client& client,
               Instructions taken, bool system_sweeps, const RootSweeps& sweeps) {
    const std::string message = "MSG DeleteFoldersFiles: " + plan.AppName + " -> " + plan.FilePath +
                                " -> " + plan.CurrentUserHomeDirPath;
    syslog::notice(text::printable(message));
    // In the user's rights: root never writes where the user could point it. That writer is the
    // user's to stop, so it gets a few seconds, and waits holding no slot another call needs.
    Status written = Ok{};
    const bool ran = xpc::run_without_slot([&] {
        written = securefs::replace_file_as_user(client.uid, client.gid,
                                                 plan.CurrentUserHomeDirPath + kRemovalLogFolder,
                                                 kRemovalLogName, message, kRemovalLogTime);
    });
    if (!ran) {
        refuse("the removal log", "this user's earlier writers are still waiting");
    } else if (!written && written.error().code != ENOENT) {
        refuse("the removal log", written.error().message);
    }

    // Root's Trash keeps everything else it holds; this removal deletes only what it put there.
    if (fs::exists_following_links(plan.FilePath)) {
        if (auto entry = trash_guarded(plan.FilePath, "RemoveToTrash")) {
            lib_funs_AppExtendDelete::fun_Set_RootTrashEntry(*entry);
        }
    }

    lib_funs_AppExtendDelete::fun_Set_HomeDirectory(plan.CurrentUserHomeDirPath);
    // Its running copies, and in the places all users share what root may take, are this user's.
    lib_funs_AppExtendDelete::fun_Set_ActingUser(client.uid);
    if (system_sweeps) {
        lib_funs_AppExtendDelete::fun_AppExtendDelete(plan.FilePath, plan.AppName, plan.Publisher,
                                                      taken.removal_cml, false, sweeps.identity);
    } else {
        // Only the bundle, from root's Trash; the application sweeps the user's own folders.
        lib_funs_AppExtendDelete::fun_AllClean_RootTrash();
        lib_funs_AppExtendDelete::fun_AppExtendDelete_LastAll("", "", "", taken.removal_cml, false);
    }
    if (taken.family_cml) {
        syslog::notice(text::printable(message) + " All Yes");
        lib_funs_AppExtendDelete::fun_AppExtendDelete_LastAll("", "", "", taken.family_cml, false);
    }
    set_acting_user(std::nullopt);
}

// The bundle as root reads it for one request: its folder held open from the judgement of the
// plan on, so that its names, whether it is root's alone and the bundles inside it are all read
// from the very folder judged, whatever is renamed or swapped in at its path meanwhile.
struct OpenedBundle {
    securefs::SafeFolder folder;
    plan::BundleNames names;
};

// The names the inventory would give the bundle, read by root itself as it reads the plan: the
// bundle and its Contents reached without following a link, the information list a plain file
// of the user or root. A bundle without Contents carries "N/A" for both; none when root cannot
// read it safely.
std::optional<OpenedBundle> open_bundle(const std::string& bundle, uid_t user) {
    auto folder = securefs::SafeFolder::open(bundle);
    if (!folder) {
        return std::nullopt;
    }
    auto contents = folder->open_below("Contents");
    if (!contents) {
        if (contents.error().code == ENOENT) {
            return OpenedBundle{std::move(*folder), {}};
        }
        return std::nullopt;
    }
    const securefs::OwnedFile file =
        securefs::read_owned_file(*contents, "Info.plist", user, kMaxInfoBytes);
    if (file.state == securefs::OwnedFile::State::Refused) {
        refuse(bundle + "/Contents/Info.plist", file.reason);
        return std::nullopt;
    }
    OpenedBundle out{std::move(*folder), {}};
    const auto info = file.state == securefs::OwnedFile::State::Read
                          ? plist::parse(file.bytes)
                          : std::optional<plist::Value>();
    if (info) {
        auto text_of = [&](const char* key) -> std::optional<std::string> {
            const std::string* v = info->find_string(key);
            return v != nullptr ? std::optional<std::string>(*v) : std::nullopt;
        };
        out.names = plan::bundle_names(text_of("CFBundleName"), text_of("CFBundleExecutable"),
                                       text_of("CFBundleIdentifier"));
    }
    return out;
}

// Whether the user could have written what root's sweeps take their names from: a bundle that
// is root's all the way down could only have been written by root, so by an administrator.
RootSweeps root_sweeps(const plan::Plan& plan, const OpenedBundle& bundle, bool home_bundle) {
    // Installers make bundles of tens of thousands of files; looking at each is cheap.
    constexpr std::size_t kMaxBundleEntries = std::size_t{1} << 20;
    RootSweeps out;
    out.place = bundle.folder.path();
    out.identity = lib_funs_AppExtendDelete::fun_AppExtendDelete_Identity(
        bundle.folder.held_path(), plan.AppName, plan.Publisher);
    out.identity.install_path = plan.FilePath;
    if (home_bundle) {
        out.needs_yes = "which lies in your home folder";
    } else if (const auto why = securefs::not_roots_alone(bundle.folder, kMaxBundleEntries)) {
        out.needs_yes = "which is not root's alone (" + *why + ")";
    }
    return out;
}

// "~" in the removal command line stands for the user's home, replaced before anyone is shown
// it, so that the administrator sees it as it will run.
std::string with_home(const std::string& command_line, const std::string& home) {
    std::string expanded;
    for (const char c : command_line) {
        if (c == '~') {
            expanded += home;
        } else {
            expanded += c;
        }
    }
    return expanded;
}

// The instruction files come from the removal database through the user's own folder, so the
// user could have written them: root runs none before an administrator allows exactly these
// bytes for the connecting process, shown so that every byte is seen (root_request). Asked once
// for all of them, and only when there is something to run; what is not allowed, or cannot be
// shown in full, is dropped, logged, and named in the reply's notes.
// A bundle the user could have written (one in the user's home, or one not root's alone) names
// root's sweeps of the system folders in the user's words, so they run only with the same yes,
// asked with exactly the names and identifiers they take items by; without it, root still moves
// the bundle away and the application sweeps the user's own folders. Answers whether root's
// sweeps may run.
bool authorize_root_work(const std::optional<plan::Plan>& to_remove,
                         const std::optional<RootSweeps>& sweeps, Instructions& taken,
                         std::vector<std::string>& notes) {
    struct Asked {
        const char* file;
        const char* how;
        std::optional<std::string>* bytes;
    };
    std::vector<Asked> asked;
    if (taken.shell_program) {
        asked.push_back({plan::kRemovalCmlShellFile, "run by awk as root", &taken.shell_program});
    }
    if (to_remove && taken.removal_cml) {
        asked.push_back({plan::kRemovalCmlFile, "run by /bin/bash -c as root", &taken.removal_cml});
    }
    if (to_remove && taken.family_cml) {
        // The administrator decides on the family's shared files knowing why they are asked.
        asked.push_back({plan::kRemovalCmlAllYesFile,
                         "run by /bin/bash -c as root: the shared\nremoval instructions of the "
                         "application's family, sent because it is the last application of\n"
                         "its family installed; they remove what they name",
                         &taken.family_cml});
    }
    bool sweeps_asked = to_remove && sweeps && sweeps->needs_yes;
    if (asked.empty() && !sweeps_asked) {
        return true;
    }
    const auto sweeps_note = [&](const std::string& why) {
        notes.push_back("Not run as administrator: the sweeps of the system folders for " +
                        text::printable(to_remove->FilePath) + ", " + *sweeps->needs_yes +
                        ", because " + why + ".");
    };

    root_request::Request request;
    if (to_remove) {
        request.bundle = root_request::Bundle{sweeps ? sweeps->place : to_remove->FilePath,
                                              to_remove->AppName, to_remove->Publisher};
    }
    if (sweeps_asked) {
        request.sweeps = root_request::Sweeps{sweeps->identity.names, sweeps->identity.identifiers,
                                              leftovers::vendor_folders(sweeps->identity)};
        // What goes of the system's launch daemons is named, never only implied by a name.
        request.sweeps->privileged_tools = privileged_tools_to_remove(sweeps->identity);
    }
    for (const Asked& a : asked) {
        request.files.push_back({a.file, a.how, **a.bytes});
    }
    const root_request::Shown shown = root_request::show(request);
    // What cannot be shown in full cannot be allowed: it is not asked for.
    const std::string unshowable = "they are too long to be shown to an administrator in full";
    for (const std::string& file : shown.too_long_files) {
        std::erase_if(asked, [&](const Asked& a) {
            if (file != a.file) {
                return false;
            }
            a.bytes->reset();
            syslog::notice("NSXPC Listener: removal instructions not run: " + file + ": " +
                           unshowable);
            notes.push_back("Not run as administrator: the removal instructions of " + file +
                            ", because " + unshowable + ".");
            return true;
        });
    }
    if (shown.sweeps_too_long) {
        syslog::notice("NSXPC Listener: system sweeps not run: " + unshowable);
        sweeps_note("their names and identifiers are too long to be shown to an administrator");
        sweeps_asked = false;
    }
    const bool sweeps_free = !sweeps || !sweeps->needs_yes;
    if (!shown.asks()) {
        return sweeps_free;
    }

    std::string files;
    for (const Asked& a : asked) {
        files += (files.empty() ? "" : ", ") + std::string(a.file);
    }
    if (sweeps_asked) {
        files += (files.empty() ? "" : ", ") + std::string("the system sweeps");
    }
    const elevation::Decision decision =
        ask_administrator(settings::RootInstructionsAction, {{"request", shown.text}});
    if (decision.outcome == elevation::Outcome::Granted) {
        return sweeps_free || sweeps_asked;
    }
    std::string why;
    switch (decision.outcome) {
    case elevation::Outcome::NotAuthorized:
        why = "an administrator did not allow them";
        break;
    case elevation::Outcome::Dismissed:
        why = "the administrator prompt was cancelled";
        break;
    default:
        why = "no administrator could be asked";
        if (!decision.message.empty()) {
            why += " (" + decision.message + ")";
        }
        break;
    }
    syslog::notice("NSXPC Listener: removal instructions not run: " + files + ": " +
                   text::printable(why));
    for (const Asked& a : asked) {
        a.bytes->reset();
        notes.push_back("Not run as administrator: the removal instructions of " +
                        std::string(a.file) + ", because " + text::printable(why) + ".");
    }
    if (sweeps_asked) {
        sweeps_note(text::printable(why));
    }
    return sweeps_free;
}

// What the application's packages left, as root reads their receipts itself, and whether an
// administrator allowed its removal: asked on its own, whoever could write the bundle, since the
// identifier that ties a package to the application may be the bundle's word, and naming every
// path that goes (root_request), or nothing goes.
struct PackageFiles {
    std::vector<leftovers::Found> items;
    bool allowed = false;
};

PackageFiles package_files(const plan::Plan& plan, const RootSweeps& sweeps,
                           std::vector<std::string>& notes) {
    PackageFiles out;
    lib_funs_AppExtendDelete::fun_Set_HomeDirectory(plan.CurrentUserHomeDirPath);
    const std::vector<leftovers::Application> installed =
        leftovers::installed_applications(leftovers::claim_homes({plan.CurrentUserHomeDirPath}));
    const leftovers::Claims claims(sweeps.identity, installed);
    out.items = receipts::find(claims, installed, receipts::read_receipts());
    root_request::Packages packages;
    for (const leftovers::Found& f : out.items) {
        if (f.kept) {
            continue;
        }
        if (f.reason.rule == receipts::kRulePackageReceipt) {
            if (std::find(packages.receipts.begin(), packages.receipts.end(), f.reason.key) ==
                packages.receipts.end()) {
                packages.receipts.push_back(f.reason.key);
            }
        } else if (f.sweep == leftovers::kSweepTrashIfEmpty) {
            packages.folders.push_back(f.path);
        } else {
            packages.files.push_back(f.path);
        }
    }
    if (packages.receipts.empty()) {
        return out;
    }
    std::string ids;
    for (const std::string& id : packages.receipts) {
        ids += (ids.empty() ? "" : ", ") + text::printable(id);
    }
    const auto not_run = [&](const std::string& why) {
        syslog::notice("NSXPC Listener: package files not removed: " + ids + ": " + why);
        notes.push_back("Not run as administrator: the removal of what the packages " + ids +
                        " installed, because " + why + ".");
    };
    root_request::Request request;
    request.bundle = root_request::Bundle{sweeps.place, plan.AppName, plan.Publisher};
    request.packages = std::move(packages);
    const root_request::Shown shown = root_request::show(request);
    if (!shown.has_packages) {
        not_run("they are too many to be shown to an administrator in full");
        return out;
    }
    const elevation::Decision decision =
        ask_administrator(settings::RootInstructionsAction, {{"request", shown.text}});
    switch (decision.outcome) {
    case elevation::Outcome::Granted:
        out.allowed = true;
        break;
    case elevation::Outcome::NotAuthorized:
        not_run("an administrator did not allow it");
        break;
    case elevation::Outcome::Dismissed:
        not_run("the administrator prompt was cancelled");
        break;
    default:
        not_run("no administrator could be asked" +
                (decision.message.empty() ? std::string() : " (" + decision.message + ")"));
        break;
    }
    return out;
}

// The reply's lines for what this request moved into root's Trash: only the user cannot look
// there, so root says what it finds there now (the bundle, deleted from it, is not). Within a
// share of the reply's frame; past it, one line says that the list is not whole.
std::string in_root_trash(const std::vector<TrashMove>& trashed) {
    constexpr std::size_t kBudget = 48 * 1024;
    std::string lines;
    for (const TrashMove& move : trashed) {
        if (!fs::exists_no_follow(move.entry)) {
            continue;
        }
        const std::string line = "\n" + std::string(proto::kInRootTrash) +
                                 text::printable(move.path) + "\t" + text::printable(move.entry);
        if (lines.size() + line.size() > kBudget) {
            return lines + "\n" + proto::kInRootTrashNotAll;
        }
        lines += line;
    }
    return lines;
}

// The user's lasting exclusions, read as any file the user wrote: a plain file of the user or
// root, within the size cap, reached without a link. One that will not do keeps nothing.
std::vector<keep::Exclusion> users_exclusions(const std::string& home, uid_t user) {
    const std::string file = keep::preferences_file(home);
    const std::string folder_path = file.substr(0, file.rfind('/'));
    auto folder = securefs::SafeFolder::open(folder_path);
    if (!folder) {
        if (folder.error().code != ENOENT) {
            refuse(folder_path, folder.error().message);
        }
        return {};
    }
    const securefs::OwnedFile read = securefs::read_owned_file(
        *folder, file.substr(file.rfind('/') + 1), user, keep::kMaxPreferencesBytes);
    if (read.state == securefs::OwnedFile::State::Refused) {
        refuse(file, read.reason);
    }
    if (read.state != securefs::OwnedFile::State::Read) {
        return {};
    }
    auto list = keep::parse_exclusions(read.bytes);
    if (!list) {
        refuse(file, list.error().message);
        return {};
    }
    return std::move(*list);
}

// What root keeps of this removal: the items of the user's keep file, taken with the checks of
// the instruction files beside it (never one older than the plan), and the user's own
// exclusions for the user's own items. Either can only keep more.
keep::Rules root_keep_rules(const securefs::SafeFolder& folder, uid_t user,
                            std::chrono::system_clock::time_point plan_written,
                            const std::optional<std::string>& home) {
    keep::Rules rules;
    rules.exclusions_owner = user;
    if (home) {
        rules.home = *home;
        rules.exclusions = users_exclusions(*home, user);
    }
    if (auto file = take_instruction(folder, plan::kKeepFile, user, plan_written); file.bytes) {
        if (auto items = plan::parse_keep(*file.bytes)) {
            for (plan::KeptItem& item : *items) {
                rules.kept.push_back(std::move(item.FilePath));
            }
        } else {
            refuse(plan::file_path(folder.path(), plan::kKeepFile), "not a keep list");
        }
    }
    return rules;
}

// The reply's lines for the keep entries root's sweeps met no item for: outside the plan, so
// ignored. Those in the user's home are the application's own sweep's to meet.
std::string keep_ignored(const std::vector<std::string>& unused, const keep::Rules& rules) {
    std::string lines;
    for (const std::string& path : unused) {
        if (!rules.home.empty() && leftovers::is_inside_path(path, rules.home)) {
            continue;
        }
        syslog::notice("NSXPC Listener: keep entry ignored, not an item of this removal: " +
                       text::printable(path));
        lines += "\n" + std::string(proto::kKeepIgnored) + text::printable(path);
    }
    return lines;
}

// The whole request: take the plan, judge it, take the instructions, act. Answers the reply.
std::string serve_removal_request() {
    const auto client = NSObj_Daemon_NSXPCListener::current_client();
    if (!client) {
        refuse("the removal request", "no accepted client");
        return proto::kDeleteFoldersFilesFailed;
    }
    const std::optional<std::string> home = fs::home_directory_of(client->uid);
    TakenPlan taken = take_plan(client->uid, home);
    if (taken.state == TakenPlan::State::Missing) {
        syslog::notice("MSG DeleteFoldersFiles: Can not find Delete_FoldersFiles.txt");
        return proto::kDeleteFoldersFilesFailed;
    }
    if (taken.state == TakenPlan::State::Refused) {
        return proto::kDeleteFoldersFilesFailed;
    }
    // Judged before anything runs: a refused plan fails the request with nothing read, run or
    // removed.
    PlanFacts facts;
    facts.plan = plan::parse_plan(taken.file.bytes);
    if (!facts.plan) {
        // Malformed, crafted against the reader, or not three dictionaries: nothing to remove.
        syslog::notice(
            "NSXPC Listener: skipped " +
            text::printable(plan::file_path(taken.folder->path(), plan::kFoldersFilesFile)) +
            ": not a removal plan the helper reads");
    }
    facts.plan_path = plan::file_path(taken.folder->path(), plan::kFoldersFilesFile);
    facts.user = client->uid;
    facts.user_home = home;
    facts.protected_homes = removal_homes();
    if (facts.user_home) {
        facts.protected_homes.push_back(securefs::real_path_or_same(*facts.user_home));
    }
    facts.resolve = [](const std::string& path) { return securefs::resolve_parent(path); };
    facts.inspect = [](const std::string& resolved) {
        InstallPlace place{resolved, {}, {}};
        const std::string folder = resolved.substr(0, resolved.rfind('/'));
        if (auto a = fs::attributes(folder.empty() ? "/" : folder)) {
            place.folder_owner = a->owner;
        }
        if (auto a = fs::attributes(resolved)) {
            place.item_owner = a->owner;
        }
        return place;
    };
    if (facts.user_home) {
        facts.user_home_resolved = securefs::real_path_or_same(*facts.user_home);
    }
    const uid_t user = client->uid;
    std::optional<OpenedBundle> opened;
    facts.bundle = [user, &opened](const std::string& resolved) {
        opened = open_bundle(resolved, user);
        return opened ? std::optional<plan::BundleNames>(opened->names) : std::nullopt;
    };
    const PlanDecision decision = judge_plan(facts);
    if (decision.verdict == PlanDecision::Verdict::Refuse) {
        syslog::notice(decision.log_line);
        return proto::kDeleteFoldersFilesFailed;
    }

    Instructions instructions = take_instructions(*taken.folder, client->uid, taken.file.modified);
    const keep::Rules kept =
        root_keep_rules(*taken.folder, client->uid, taken.file.modified, facts.user_home);
    // An application the user excluded in Settings is the user's to keep: not even moved away.
    if (decision.plan && facts.user_home) {
        const std::string owner_home = *facts.user_home;
        const bool users_bundle =
            opened && (leftovers::is_inside_path(decision.plan->FilePath, owner_home) ||
                       (fs::attributes(decision.plan->FilePath) &&
                        fs::attributes(decision.plan->FilePath)->owner == client->uid));
        if (const auto why =
                keep::application_excluded(kept.exclusions, owner_home, decision.plan->FilePath,
                                           opened ? opened->names.Publisher : "");
            why && users_bundle) {
            refuse(decision.plan->FilePath, "excluded in the user's Settings (" + *why + ")");
            return proto::kDeleteFoldersFilesFailed;
        }
    }
    std::vector<std::string> notes;
    bool home_bundle = false;
    if (decision.plan && facts.user_home_resolved) {
        const auto resolved = securefs::resolve_parent(decision.plan->FilePath);
        home_bundle =
            resolved && text::is_within_ascii_ignoring_case(*resolved, *facts.user_home_resolved);
    }
    std::optional<RootSweeps> sweeps;
    if (decision.plan && opened) {
        sweeps = root_sweeps(*decision.plan, *opened, home_bundle);
    }
    if (decision.plan && instructions.removal_cml) {
        instructions.removal_cml =
            with_home(*instructions.removal_cml, decision.plan->CurrentUserHomeDirPath);
    }
    const bool system_sweeps = authorize_root_work(decision.plan, sweeps, instructions, notes);
    // What the user kept stays in root's sweeps and of the packages' files alike.
    const keep::Scope scope(kept);
    std::optional<PackageFiles> packages;
    if (decision.verdict == PlanDecision::Verdict::Remove && sweeps) {
        packages = package_files(*decision.plan, *sweeps, notes);
    }
    run_shell_instructions(*taken.folder, instructions);
    std::vector<TrashMove> trashed;
    std::string ignored;
    if (decision.verdict == PlanDecision::Verdict::Remove && sweeps) {
        const TrashMoveLog log;
        carry_out(*decision.plan, *client, std::move(instructions), system_sweeps, *sweeps);
        if (packages && packages->allowed) {
            receipts::remove(packages->items);
        }
        trashed = log.moves();
        if (system_sweeps) {
            ignored = keep_ignored(scope.unused(), kept);
        }
    }
    // Notes follow the status line, one a line: what was not done, and why.
    std::string reply = proto::kDeleteFoldersFilesSuccess;
    for (const std::string& note : notes) {
        reply += "\n" + note;
    }
    return reply + ignored + in_root_trash(trashed);
}

} // namespace

void NSObj_Daemon_NSXPCListener::Listener_Msg_DeleteFoldersFiles(const Reply& reply) {
    syslog::notice("NSXPC Listener: MSG DeleteFoldersFiles...");
    reply(serve_removal_request());
}

namespace {

// The application's "DaemonServer Version" as the application itself reads it, taken from its
// Contents as the plan is: a plain file of the caller or root, read once. "NULL" when the list
// carries none; nothing when no such list can be read, which is no version at all.
std::optional<std::string> application_version(uid_t user) {
    auto folder = securefs::SafeFolder::open(plan::kHelperContentsPath);
    if (!folder) {
        return std::nullopt;
    }
    const securefs::OwnedFile file =
        securefs::read_owned_file(*folder, "Info.plist", user, kMaxInfoBytes);
    if (file.state == securefs::OwnedFile::State::Refused) {
        refuse(contents_file("Info.plist"), file.reason);
    }
    if (file.state != securefs::OwnedFile::State::Read) {
        return std::nullopt;
    }
    const auto info = plist::parse(file.bytes);
    if (!info) {
        return std::nullopt;
    }
    const std::string* version = info->find_string("DaemonServer Version");
    return version != nullptr ? *version : "NULL";
}

// The installed application's folder itself, as the version is read from its Contents.
constexpr const char* kInstalledApplication = "/Applications/Clearvane.app";

// Whether an administrator allows the connecting process to have the helper remove itself,
// having seen which helper goes and why. Answers why not, or nothing when allowed.
std::optional<std::string> administrator_refusal(const std::string& version) {
    const elevation::Decision decision = ask_administrator(
        settings::RemoveHelperAction, {{"label", settings::HelperLabel},
                                       {"installed", settings::DaemonServerVersion},
                                       {"application", kInstalledApplication},
                                       {"version", text::printable(version)}});
    switch (decision.outcome) {
    case elevation::Outcome::Granted:
        return std::nullopt;
    case elevation::Outcome::NotAuthorized:
        return "an administrator did not allow it";
    case elevation::Outcome::Dismissed:
        return "the administrator prompt was cancelled";
    default:
        return "no administrator could be asked" +
               (decision.message.empty() ? std::string() : " (" + decision.message + ")");
    }
}

} // namespace

void NSObj_Daemon_NSXPCListener::Listener_Msg_KillSelf(const Reply& reply) {
    const auto client = current_client();
    if (!client) {
        // Not the application any more: nothing is removed and no success is claimed.
        reply("");
        return;
    }
    // The application asks only when its version differs from ours; any other ask would leave
    // the machine without its helper until an administrator installs it again. A list the caller
    // cannot stand behind says nothing of the application's version, least of all another one.
    const auto theirs = application_version(client->uid);
    if (!theirs) {
        refuse("the self-removal request", "the application's version cannot be read");
        reply(proto::kKillSelfNoVersion);
        return;
    }
    if (text::equals(*theirs, settings::DaemonServerVersion)) {
        refuse("the self-removal request",
               "the application carries this helper's own version " + *theirs);
        reply(proto::kKillSelfRefused);
        return;
    }
    // Root, or the owner of the installed application (who installed it by hand), manages its
    // helper; anyone else, another local user included, only with an administrator's yes.
    const auto bundle = fs::attributes(kInstalledApplication);
    const bool owner =
        bundle && bundle->type == fs::FileType::Directory && bundle->owner == client->uid;
    if (client->uid != 0 && !owner) {
        if (const auto why = administrator_refusal(*theirs)) {
            refuse("the self-removal request of uid " + std::to_string(client->uid), *why);
            reply(proto::kKillSelfNotAllowed);
            return;
        }
    }
    remove_installed_helper(mpr_str_HelperTool_FilePath, mpr_str_HelperTool_PlistFilePath);
    // Our service manager stops the job on this unload, so the lines below may not happen.
    (void)process::run({"/bin/launchctl", "unload", mpr_str_HelperTool_PlistFilePath});
    syslog::notice("NSXPC Listener: MSG KillSelf Unload Server...");
    reply(proto::kKillSelfSuccess);
}

void NSObj_Daemon_NSXPCListener::Listener_Msg_DeleteOrphans(const std::string& items,
                                                            const Reply& reply) {
    syslog::notice("NSXPC Listener: MSG DeleteOrphans...");
    const auto client = current_client();
    const std::optional<std::string> home =
        client ? fs::home_directory_of(client->uid) : std::nullopt;
    if (!client || !home || client->uid == 0) {
        refuse("the request for leftovers of removed applications", "no accepted user client");
        reply(proto::kDeleteOrphansFailed);
        return;
    }
    reply(orphan_request::serve(items, client->uid, *home, [](const std::string& shown) {
        return ask_administrator(settings::RemoveOrphansAction, {{"request", shown}});
    }));
}

} // namespace cv
