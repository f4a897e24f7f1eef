// Who a process is, in one place: a pidfd, which keeps naming the process it was opened for after
// that process has ended and its pid has gone to another, and what /proc says of that process.
// /proc is reached by pid, so every answer below is read first and taken only when the pidfd
// shows the process still there afterwards: until it has been reaped, its pid is its own.
#pragma once

#include "platform/base/result.h"
#include "platform/base/unique_fd.h"

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace cv::process {

// A file as the kernel tells files apart.
struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const FileId&) const = default;
};

// The executable a process runs, opened for reading as the process has it.
struct OpenExecutable {
    UniqueFd fd;
    FileId id;
    std::string path; // as the kernel reports it: " (deleted)" at its end once removed or replaced
};

class ProcessRef {
public:
    // The process that has `pid` now, with its real user and group as /proc shows them.
    static Result<ProcessRef> of_pid(pid_t pid);
    // The process at the other end of a connected Unix socket, with the user and group the kernel
    // recorded when it connected (SO_PEERCRED) and its pidfd (SO_PEERPIDFD). On a kernel that
    // gives no pidfd it holds no handle and answers nothing, rather than trust a bare pid.
    static Result<ProcessRef> of_socket_peer(int socket_fd);
    // A pidfd the caller holds for `pid`, with the user and group it knows for that process. A
    // pidfd that names another process than `pid` is dropped: the reference then has no handle.
    static ProcessRef adopt(pid_t pid, uid_t uid, gid_t gid, UniqueFd pidfd);

    // No process: it has no handle and answers nothing.
    ProcessRef() = default;
    // Another reference to the same process, with a pidfd of its own; without a handle when the
    // descriptor cannot be duplicated.
    ProcessRef duplicate() const;

    pid_t pid() const { return pid_; }
    uid_t uid() const { return uid_; }
    gid_t gid() const { return gid_; }
    bool has_handle() const { return pidfd_.valid(); }
    const UniqueFd& pidfd() const { return pidfd_; }

    // Not yet reaped, so its pid still names it (a zombie counts). False without a handle.
    bool is_alive() const;

    // Clock ticks since boot (field 22 of /proc/PID/stat), which tell a reused pid apart.
    Result<std::uint64_t> start_time() const;
    // The executable's path as the kernel reports it.
    Result<std::string> executable() const;
    // The file the process runs.
    Result<FileId> executable_id() const;
    // The file the process runs, opened, with the path the kernel reports for it; an error when
    // the process changes its executable while it is opened.
    Result<OpenExecutable> open_executable() const;

    // Ok when the process shares the caller's user and mount namespaces: inside namespaces of its
    // own it could make any file stand at the paths the caller looks at (a bind-mounted library,
    // its own ld.so.preload). The error message is the reason.
    Status shares_namespaces() const;
    // Ok when all the code the process runs besides the file `own` is root's alone: it is not
    // traced, its environment sets no loader variable (LD_PRELOAD, LD_LIBRARY_PATH, LD_AUDIT), and
    // every file it has mapped for execution is root's and nobody else may write it, judged by the
    // file the kernel has mapped, not by its path. The error message is the reason.
    Status runs_only_roots_code(const FileId& own) const;

    // Sends `signal` to this process, never to another that has since been given its pid.
    Status send_signal(int signal) const;

private:
    ProcessRef(pid_t pid, uid_t uid, gid_t gid, UniqueFd pidfd)
        : pid_(pid), uid_(uid), gid_(gid), pidfd_(std::move(pidfd)) {}
    Status confirm() const;
    std::string proc() const;

    pid_t pid_ = 0;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    UniqueFd pidfd_;
};

} // namespace cv::process
