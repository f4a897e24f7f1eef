// The application delegate's helper management, without a window: whether the installed helper
// must be (re)installed, installing it from the bundle through the system's bless operation, the
// administrator script, and the helper's self-removal message. The window's delegate (app/ui)
// derives from this; the command line and tests use it directly.
//
// Nothing here is cached: each answer comes from the disk and the process list when asked. No
// operation touches shared state, so a caller may run any of them off its main thread (the
// need-install check may wait 1 s, the install sequence waits for an administrator).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cv {

// An error object of the platform: its domain and code, and a text for the log.
struct NSError {
    std::string domain;
    int code = 0;
    std::string message;
};

inline constexpr const char* kOSStatusErrorDomain = "NSOSStatusErrorDomain";
inline constexpr const char* kSMErrorDomain = "CFErrorDomainLaunchd";

// The authorization reference of the install sequence. The right to bless is asked for by the
// root side during the bless itself, for this very process, so the reference carries no rights.
struct AuthorizationRef {
    std::vector<std::string> rights;
};

class PelmAppDelegate {
public:
    // The helper's fixed places, from the helper label of the build.
    static std::string helper_job_path();        // "/Library/LaunchDaemons/" + label + ".plist"
    static std::string helper_executable_path(); // "/Library/PrivilegedHelperTools/" + label
    static constexpr const char* kVersionKey = "DaemonServer Version";
    static constexpr const char* kMissingVersion = "NULL";
    static constexpr const char* kBlessRight = "com.apple.ServiceManagement.blesshelper";

    PelmAppDelegate() = default;
    virtual ~PelmAppDelegate() = default;
    PelmAppDelegate(const PelmAppDelegate&) = delete;
    PelmAppDelegate& operator=(const PelmAppDelegate&) = delete;

    // YES when the helper must be (re)installed: no job description, or its version differs
    // from the application's (case-insensitive, numeric). On a difference the installed helper
    // is first told to remove itself and the calling thread waits 1.0 s.
    bool mpu_IsNeedInstallDaemonServer();
    // YES when a helper process runs from the installed path but the job description is gone.
    bool mpu_IsNeedReloadAfterInstallDaemonServer();
    // Installs and loads the helper `label` from this application's bundle; NO with the error
    // object (OS status domain for the authorization, the bless service's domain otherwise).
    bool mpu_BlessHelperWithLabel(const std::string& label, NSError* error);
    // Fire and forget; reaches only a root server running the installed helper executable, and
    // only for root or the owner of /Applications/Clearvane.app, whom the helper obeys unasked.
    bool mpu_SendMsgToDaemonServer_KillSelf();

    // What one install sequence did, so the one who started it can tell the user why.
    struct InstallOutcome {
        bool blessed = false;
        std::optional<NSError> error;     // the bless failure, if any
        bool need_reload = false;         // remembered before the bless
        std::vector<std::string> script;  // the administrator script that ran, if any
        std::optional<int> script_status; // its result code
    };
    // The install sequence: need-reload check, a fresh authorization reference, the bless; after
    // success with the reload answer YES the job is unloaded and loaded again by the
    // administrator; after failure 9 (job must be enabled) it is loaded with -w; -60006
    // (cancelled) and every other failure do nothing more.
    InstallOutcome fun_InstallDaemonServer();
    // The uninstall of the Removal Engine dialog: unload the job, remove both files.
    int fun_UninstallDaemonServer();

    // The commands are joined with ";" and run as one shell command line as root once an
    // administrator allows it. Only the helper's own fixed commands are accepted by the runner.
    // Answers the runner's code (0: ran and succeeded); callers may ignore it.
    int fun_RunAdministratorScript(const std::vector<std::string>& commands);

    std::shared_ptr<AuthorizationRef> mpu_AuthRef;

protected:
    // The wait after KillSelf; a test may shorten it, the product never does.
    std::chrono::milliseconds mpr_KillSelfWait{1000};
};

} // namespace cv
