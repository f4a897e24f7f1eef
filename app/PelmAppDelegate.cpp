#include "app/PelmAppDelegate.h"

#include "app/removal/app_bundle.h"
#include "cv/build_settings.h"
#include "platform/bundle/bundle.h"
#include "platform/fs/fs.h"
#include "platform/plist/plist.h"
#include "platform/process/process.h"
#include "platform/servicemanagement/servicemanagement.h"
#include "platform/text/text.h"
#include "platform/xpc/xpc.h"
#include "shared/NSXPCListener_Protocol.h"

#include <thread>

namespace cv {

std::string PelmAppDelegate::helper_job_path() {
    return std::string("/Library/LaunchDaemons/") + settings::HelperLabel + ".plist";
}

std::string PelmAppDelegate::helper_executable_path() {
    return std::string("/Library/PrivilegedHelperTools/") + settings::HelperLabel;
}

bool PelmAppDelegate::mpu_IsNeedInstallDaemonServer() {
    const std::string job = helper_job_path();
    if (!fs::exists_no_follow(job)) {
        return true;
    }
    std::string ours = kMissingVersion;
    if (auto info = bundle::info_dictionary(main_bundle_path())) {
        if (const std::string* v = info->find_string(kVersionKey)) {
            ours = *v;
        }
    }
    std::string installed = kMissingVersion;
    if (auto description = plist::read_file(job)) {
        if (const std::string* v = description->find_string(kVersionKey)) {
            installed = *v;
        }
    }
    if (text::equals(ours, installed)) {
        return false;
    }
    mpu_SendMsgToDaemonServer_KillSelf();
    std::this_thread::sleep_for(mpr_KillSelfWait);
    return true;
}

bool PelmAppDelegate::mpu_IsNeedReloadAfterInstallDaemonServer() {
    // The label is a build setting: no outside text reaches the shell.
    auto listing = process::run(
        {"/bin/bash", "-c", std::string("ps -ax | grep  ") + settings::HelperLabel}, true);
    if (!listing) {
        return false;
    }
    return text::contains(listing->standard_output, helper_executable_path()) &&
           !fs::exists_no_follow(helper_job_path());
}

bool PelmAppDelegate::mpu_BlessHelperWithLabel(const std::string& label, NSError* error) {
    namespace sm = servicemanagement;
    // The right is asked for, with the administrator prompt, by the root side of the bless.
    if (mpu_AuthRef) {
        mpu_AuthRef->rights = {kBlessRight};
    }
    const sm::Reply reply = sm::job_bless(label);
    if (reply.ok()) {
        return true;
    }
    if (error != nullptr) {
        *error = NSError{reply.code < 0 ? kOSStatusErrorDomain : kSMErrorDomain, reply.code,
                         reply.message};
    }
    return false;
}

namespace {

// Where the helper reads the version of the application that asks it to remove itself.
constexpr const char* kInstalledApplication = "/Applications/Clearvane.app";

// Root's alone: a regular file owned by root that nobody else may write, in a folder likewise.
bool roots_alone(const std::string& path, bool folder) {
    auto a = fs::attributes(path);
    return a && a->type == (folder ? fs::FileType::Directory : fs::FileType::Regular) &&
           a->owner == 0 && (a->mode & 022) == 0;
}

// The service of the helper label is served by the installed helper: the job root installed
// under the label runs the executable root installed (the bless checked its signature then).
// The connection cannot say more: its peer is the service manager, which holds the socket.
bool service_is_installed_helper() {
    const std::string job = PelmAppDelegate::helper_job_path();
    const std::string tool = PelmAppDelegate::helper_executable_path();
    if (!roots_alone("/Library/LaunchDaemons", true) || !roots_alone(job, false) ||
        !roots_alone("/Library/PrivilegedHelperTools", true) || !roots_alone(tool, false)) {
        return false;
    }
    auto description = plist::read_file(job);
    const std::string* program = description ? description->find_string("Program") : nullptr;
    return program != nullptr && *program == tool;
}

} // namespace

bool PelmAppDelegate::mpu_SendMsgToDaemonServer_KillSelf() {
    if (!service_is_installed_helper()) {
        return true;
    }
    // The helper removes itself at once only for root or the owner of the installed application;
    // anyone else it would make ask an administrator, in every cycle of the dialog's polling. The
    // bless, with its own prompt, replaces the helper all the same.
    const auto installed = fs::attributes(kInstalledApplication);
    const uid_t me = process::current_user();
    if (me != 0 &&
        (!installed || installed->type != fs::FileType::Directory || installed->owner != me)) {
        return true;
    }
    // Privileged: the service socket must be root's, which only root can publish.
    auto connection = xpc::Connection::to_service(settings::HelperLabel, xpc::kPrivileged);
    if (connection) {
        (void)connection->send_and_close(NSXPCListener_Protocol::Listener_Msg_KillSelf, "");
    }
    return true;
}

PelmAppDelegate::InstallOutcome PelmAppDelegate::fun_InstallDaemonServer() {
    InstallOutcome outcome;
    outcome.need_reload = mpu_IsNeedReloadAfterInstallDaemonServer();
    mpu_AuthRef = std::make_shared<AuthorizationRef>();
    NSError error;
    const std::string job = helper_job_path();
    if (mpu_BlessHelperWithLabel(settings::HelperLabel, &error)) {
        outcome.blessed = true;
        if (outcome.need_reload) {
            outcome.script = {"launchctl unload " + job, "launchctl load -w " + job};
        }
    } else {
        outcome.error = error;
        if (error.domain == kSMErrorDomain && error.code == servicemanagement::kJobMustBeEnabled) {
            outcome.script = {"launchctl load -w " + job};
        }
    }
    if (!outcome.script.empty()) {
        outcome.script_status = fun_RunAdministratorScript(outcome.script);
    }
    return outcome;
}

int PelmAppDelegate::fun_UninstallDaemonServer() {
    const std::string job = helper_job_path();
    return fun_RunAdministratorScript(
        {"launchctl unload " + job, "rm " + job, "rm " + helper_executable_path()});
}

int PelmAppDelegate::fun_RunAdministratorScript(const std::vector<std::string>& commands) {
    std::string joined;
    for (const auto& c : commands) {
        joined += (joined.empty() ? "" : ";") + c;
    }
    return servicemanagement::run_administrator_script(joined).code;
}

} // namespace cv
