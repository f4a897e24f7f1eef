// Child processes with argument vectors (never a shell unless the caller runs one), and the
// running applications of the platform: processes whose executable lies in a bundle's
// Contents/MacOS, as the workspace would list them.
#pragma once

#include "platform/base/result.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace cv::process {

struct Output {
    int exit_status = -1;        // exit code, or 128 + signal number when a signal ended the child
    std::string standard_output; // only when asked to capture
};

// Starts argv[0] (an absolute path) with argv as its arguments, the caller's environment, and
// waits for it. Standard output is captured when capture_output is set; otherwise the child
// writes wherever the caller's output goes. Error only when the child could not be started.
Result<Output> run(const std::vector<std::string>& argv, bool capture_output = false);

struct RunningApplication {
    pid_t pid = 0;
    uid_t uid = 0;                // the process's real user
    std::uint64_t start_time = 0; // in clock ticks since boot, tells a reused pid apart
    std::string executable;       // path of the running executable
    std::string bundle_path;      // the bundle folder holding Contents/MacOS/<executable>
};

// The calling user's processes (every user's for root) whose executable lies directly in a
// bundle's Contents/MacOS folder, in the order they were started (then by pid). Zombies and
// processes that cannot be inspected are left out.
std::vector<RunningApplication> running_applications();

// The real user of the calling process.
uid_t current_user();

// SIGKILL, but only while the pid still names the process that was listed.
Status force_terminate(const RunningApplication& app);

// A child process that works for its parent with the rights of one user only: it takes that
// user's uid, primary group and groups for good, then answers the parent's requests one by one
// with `serve`, until the parent lets it go. It is a fork without exec, so that the work runs as
// the parent's own code: start refuses while the caller runs more than one thread (a copy of a
// threaded process may hold another thread's locks), so start every worker before any thread.
class UserWorker {
public:
    using Serve = std::function<std::string(std::string_view request)>;
    static Result<UserWorker> start(const std::string& user_name, uid_t uid, gid_t gid,
                                    Serve serve);

    // One request and its answer; an error once the child is gone.
    Result<std::string> ask(std::string_view request);

    UserWorker(UserWorker&& other) noexcept;
    UserWorker& operator=(UserWorker&& other) noexcept;
    UserWorker(const UserWorker&) = delete;
    UserWorker& operator=(const UserWorker&) = delete;
    // Lets the child go and waits for it.
    ~UserWorker();

private:
    UserWorker(pid_t pid, int socket) : pid_(pid), socket_(socket) {}
    void finish();
    pid_t pid_ = -1;
    int socket_ = -1;
};

} // namespace cv::process
