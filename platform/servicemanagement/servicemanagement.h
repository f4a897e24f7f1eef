// The service manager's requests for ordinary programs (our launchd, tools/service-manager):
// installing a privileged helper from the caller's own bundle (SMJobBless) and running a short
// administrator script. The service manager, as root, identifies the caller by its connection,
// asks the authorization service for it, and acts; the caller only asks.
//
// Wire: one xpc call per connection on kPublicSocket, "bless" with the label or "script" with the
// command line, answered "<code> <message>".
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace cv::servicemanagement {

inline constexpr const char* kPublicSocket = "/private/var/run/cv-launchd-public.sock";

// The bless service's error codes (kSMError...); authorization failures come back as the
// authorization service's own statuses (-60005 denied, -60006 cancelled, -60008 internal).
inline constexpr int kSuccess = 0;
inline constexpr int kInternalFailure = 2;
inline constexpr int kInvalidSignature = 3;
inline constexpr int kAuthorizationFailure = 4;
inline constexpr int kToolNotValid = 5;
inline constexpr int kJobNotFound = 6;
inline constexpr int kServiceUnavailable = 7;
inline constexpr int kJobPlistNotFound = 8;
inline constexpr int kJobMustBeEnabled = 9;
inline constexpr int kInvalidPlist = 10;
// An administrator script the runner does not accept: the authorization service's
// "tool could not be executed".
inline constexpr int kScriptRefused = -60031;

struct Reply {
    int code = kServiceUnavailable;
    std::string message;
    bool ok() const { return code == kSuccess; }
};

// Installs the helper `label` from the calling program's bundle
// (Contents/Library/LaunchServices/<label>) for the system domain and loads its job. The
// service manager prompts for an administrator; a person may take minutes to answer.
Reply job_bless(std::string_view label,
                std::chrono::milliseconds timeout = std::chrono::minutes(10));

// Runs the commands (joined with ";") as root through "/bin/sh -c" once an administrator allows
// it; the code is the shell's exit status when it ran.
Reply run_administrator_script(std::string_view commands,
                               std::chrono::milliseconds timeout = std::chrono::minutes(10));

// The reply text of the wire as a Reply; a malformed text is an internal failure.
Reply parse_reply(std::string_view text);
std::string format_reply(const Reply& reply);

} // namespace cv::servicemanagement
