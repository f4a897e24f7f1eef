// The service manager's requests from ordinary programs (platform/servicemanagement): installing
// a privileged helper from the caller's bundle, and the administrator script. Both take the
// caller as the process that connected (its pidfd and the user the kernel recorded for the
// connection) and ask polkit for it before acting.
#pragma once

#include "platform/process/process_ref.h"
#include "platform/servicemanagement/servicemanagement.h"

#include <functional>
#include <string>
#include <string_view>

namespace cv::launchd {

struct RequestConfig {
    std::string trust_key_pem; // the key every privileged helper and its client must be signed with
    std::string bless_action;  // polkit action ids; empty refuses the request
    std::string script_action;
};

// Runs on the main loop: replaces any job of the label by the description at path. Answers
// "ok", "disabled" (the label was disabled with unload -w) or the reason it failed.
using InstallJob = std::function<std::string(const std::string& path, const std::string& label)>;

// Installs the helper `label` from the caller's bundle once an administrator allows it, naming
// in the prompt the release it installs and the one installed now. A helper whose build number
// (its CFBundleVersion) is lower than that of the one installed, or of any installed under the
// label before, is refused unasked.
servicemanagement::Reply bless(const process::ProcessRef& client, const std::string& label,
                               const RequestConfig& config, const InstallJob& install_job);

// Only these command forms, joined with ";", all naming one label L: "launchctl unload
// /Library/LaunchDaemons/L.plist", "launchctl load -w /Library/LaunchDaemons/L.plist",
// "rm /Library/LaunchDaemons/L.plist", "rm /Library/PrivilegedHelperTools/L". The shell then
// cannot be made to do anything else.
bool script_form_allowed(std::string_view commands);

servicemanagement::Reply run_script(const process::ProcessRef& client, const std::string& commands,
                                    const RequestConfig& config);

// A launchd label that can be one file name: letters, digits, ".", "-" and "_", not only dots.
bool valid_label(std::string_view label);

} // namespace cv::launchd
