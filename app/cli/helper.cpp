/*
 * Turns one word into either a call on the application delegate (install, uninstall and the two
 * checks) or a request sent over XPC to the helper (delete, killself), and maps the outcome to an
 * exit status. Install and uninstall share the code-to-words and refusal mapping, so that a
 * declined prompt is told apart from a technical failure. The two requests are judged by the first
 * line of the reply, which is printed in full.
 */
#include "app/cli/helper.h"

#include "app/PelmAppDelegate.h"
#include "app/cli/statuses.h"
#include "cv/build_settings.h"
#include "platform/servicemanagement/servicemanagement.h"
#include "platform/xpc/xpc.h"
#include "shared/NSXPCListener_Protocol.h"

#include <chrono>
#include <iostream>
#include <string>

namespace cv::cli {

namespace {

const char* yes_no(bool b) {
    return b ? "YES" : "NO";
}

// These are matched against both the error code of an install and the status of an administrator
// script, so one set of words serves the two.
constexpr int kDenied = -60005;
constexpr int kCanceled = -60006;
constexpr int kUndecided = -60008;

// What an authorization or administrator script code says, for a log read by a person.
std::string in_words(int code) {
    switch (code) {
    case 0:
        return "done";
    case kDenied:
        return "the administrator refused (not authorized)";
    case kCanceled:
        return "the administrator prompt was cancelled";
    case kUndecided:
        return "the authorization service could not decide";
    case servicemanagement::kScriptRefused:
        return "the administrator script was not accepted";
    default:
        return "failed";
    }
}

// Decides between kNotConfirmed and kHelperFailed. kUndecided is left out: no person refused
// there, so it counts as a failure.
bool administrator_said_no(int code) {
    return code == kDenied || code == kCanceled;
}

// The install sequence as the Removal Engine dialog runs it, said in words.
int install() {
    // The check runs first and ends the command when nothing needs installing, so no administrator
    // is asked for a helper that is already current.
    PelmAppDelegate delegate;
    if (!delegate.mpu_IsNeedInstallDaemonServer()) {
        std::cout << "The helper is installed and current.\n";
        return 0;
    }
    const auto outcome = delegate.fun_InstallDaemonServer();
    if (outcome.need_reload) {
        std::cout << "A helper process was running without its job description.\n";
    }
    if (outcome.blessed) {
        std::cout << "Installed " << PelmAppDelegate::helper_executable_path() << "\n";
    } else {
        // Relies on the delegate to set error whenever blessed is false; it is dereferenced here
        // without a test, and again below when no script ran.
        const NSError& e = *outcome.error;
        std::cout << "Not installed: " << e.domain << " " << e.code
                  << (e.message.empty() ? "" : ": " + e.message) << " (" << in_words(e.code)
                  << ")\n";
    }
    // A script can accompany either outcome, so it is reported separately from the result above. A
    // non-empty script must come with a script_status.
    if (!outcome.script.empty()) {
        std::cout << "Administrator script:";
        for (const auto& c : outcome.script) {
            std::cout << " [" << c << "]";
        }
        std::cout << " -> " << *outcome.script_status << " (" << in_words(*outcome.script_status)
                  << ")\n";
    }
    std::cout.flush();
    // A job that had to be enabled first is in place once the administrator script ran.
    const bool enabled = !outcome.blessed && outcome.script_status == 0;
    if (outcome.blessed || enabled) {
        return kOk;
    }
    // The script's status outranks the install error, being the later step. If the script ended
    // with -60006, the message says the prompt was cancelled and the status is kNotConfirmed,
    // whatever the error held.
    const int code = outcome.script_status ? *outcome.script_status : outcome.error->code;
    std::cerr << "clearvane-cli: the Removal Engine was not installed: " << in_words(code) << " ("
              << code << ")\n";
    return administrator_said_no(code) ? kNotConfirmed : kHelperFailed;
}

} // namespace

int run_helper(const std::vector<std::string_view>& args) {
    using namespace std::chrono_literals;
    namespace proto = NSXPCListener_Protocol;
    if (args.size() == 1 && args[0] == "install") {
        return install();
    }
    if (args.size() == 1 && args[0] == "uninstall") {
        PelmAppDelegate delegate;
        const int code = delegate.fun_UninstallDaemonServer();
        (code == 0 ? std::cout : std::cerr)
            << "Administrator script -> " << code << " (" << in_words(code) << ")" << std::endl;
        if (code == 0) {
            return kOk;
        }
        return administrator_said_no(code) ? kNotConfirmed : kHelperFailed;
    }
    if (args.size() == 1 && args[0] == "need-install") {
        PelmAppDelegate delegate;
        std::cout << yes_no(delegate.mpu_IsNeedInstallDaemonServer()) << std::endl;
        return 0;
    }
    if (args.size() == 1 && args[0] == "need-reload") {
        PelmAppDelegate delegate;
        std::cout << yes_no(delegate.mpu_IsNeedReloadAfterInstallDaemonServer()) << std::endl;
        return 0;
    }
    // The branches above also demand exactly one word, so "install now" falls through to this
    // usage message instead of installing.
    if (args.size() != 1 || (args[0] != "delete" && args[0] != "killself")) {
        std::cerr << "usage: clearvane-cli helper "
                     "delete|killself|install|uninstall|need-install|need-reload\n";
        return 2;
    }
    // Only two words are left at this point, so this one flag picks the message, the time limit
    // and the expected reply.
    const bool remove = args[0] == "delete";
    auto connection = xpc::Connection::to_service(settings::HelperLabel, xpc::kPrivileged);
    if (!connection) {
        std::cerr << "clearvane-cli: cannot reach the helper: " << connection.error().message
                  << "\n";
        return 1;
    }
    // A removal waits for its command lines without a limit of its own; give it minutes. The
    // self-removal may wait on an administrator, whom polkit gives five minutes.
    auto reply = connection->call(
        remove ? proto::Listener_Msg_DeleteFoldersFiles : proto::Listener_Msg_KillSelf, "",
        remove ? std::chrono::milliseconds(10min) : std::chrono::milliseconds(6min));
    if (!reply) {
        std::cerr << "clearvane-cli: no reply from the helper: " << reply.error().message << "\n";
        return 1;
    }
    // The flush by endl makes a failed write show in the stream state. A reply that could not be
    // printed answers 1, even when the helper reported success.
    std::cout << *reply << std::endl;
    if (!std::cout) {
        return 1;
    }
    // Detail lines may follow the status line; the first line alone says how it went.
    const std::string expected =
        remove ? proto::kDeleteFoldersFilesSuccess : proto::kKillSelfSuccess;
    // For a reply without a line feed, find gives npos and substr takes the whole text. The
    // comparison is exact, so a success text with anything added on the same line answers 3.
    const std::string first = reply->substr(0, reply->find('\n'));
    return first == expected ? 0 : 3;
}

} // namespace cv::cli
