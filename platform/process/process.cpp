#include "platform/process/process.h"

#include "platform/process/proc_read.h"
#include "platform/process/process_ref.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <memory>
#include <mutex>
#include <optional>
#include <spawn.h>
#include <string_view>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace cv::process {
namespace {

// The running executable's path, without the mark the kernel adds once it was replaced.
std::optional<std::string> executable_of(pid_t pid) {
    auto target = proc::read_link("/proc/" + std::to_string(pid) + "/exe");
    constexpr std::string_view kDeleted = " (deleted)";
    if (target && target->size() > kDeleted.size() && target->ends_with(kDeleted)) {
        target->resize(target->size() - kDeleted.size());
    }
    return target;
}

// ".../X/Contents/MacOS/exe" gives ".../X"; anything else none.
std::optional<std::string> bundle_of(const std::string& executable) {
    constexpr std::string_view kMacOS = "/Contents/MacOS/";
    // The last match picks the innermost bundle: "/A.app/Contents/MacOS/B.app/Contents/MacOS/b"
    // gives "/A.app/Contents/MacOS/B.app".
    const std::size_t at = executable.rfind(kMacOS);
    if (at == std::string::npos || at == 0) {
        return std::nullopt;
    }
    const std::string_view name = std::string_view(executable).substr(at + kMacOS.size());
    // An executable deeper down, such as ".../Contents/MacOS/tools/x", does not count as the
    // bundle's own.
    if (name.empty() || name.find('/') != std::string_view::npos) {
        return std::nullopt;
    }
    return executable.substr(0, at);
}

} // namespace

Result<Output> run(const std::vector<std::string>& argv, bool capture_output) {
    if (argv.empty() || argv[0].empty() || argv[0][0] != '/') {
        return Error{EINVAL, "run: needs an absolute program path"};
    }
    // These pointers borrow from argv, which must stay unchanged until the spawn. The list has to
    // end with a null pointer.
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);

    int pipe_fds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (capture_output) {
        // Both ends close by themselves when the child executes its program; the duplicate made on
        // standard output does not carry the flag and stays open.
        if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
            posix_spawn_file_actions_destroy(&actions);
            return Error::from_errno("pipe");
        }
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    }
    pid_t pid = 0;
    const int err = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (capture_output) {
        // While the parent held this end open, the read loop below would never see the end of the
        // output.
        close(pipe_fds[1]);
    }
    if (err != 0) {
        if (capture_output) {
            close(pipe_fds[0]);
        }
        // posix_spawn returns its error number instead of setting errno, so it is passed on
        // explicitly.
        return Error::from_errno("posix_spawn " + argv[0], err);
    }
    Output out;
    if (capture_output) {
        std::array<char, 4096> buf{};
        for (;;) {
            // Drained before waitpid: a child that fills the pipe would block on its write while
            // the parent waited for it to exit. The end comes only when every holder of the write
            // end has closed it, including processes the child started with the same output.
            const ssize_t n = read(pipe_fds[0], buf.data(), buf.size());
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            out.standard_output.append(buf.data(), static_cast<std::size_t>(n));
        }
        close(pipe_fds[0]);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return Error::from_errno("waitpid " + argv[0]);
        }
    }
    if (WIFEXITED(status)) {
        out.exit_status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        // A child ended by SIGKILL, signal 9, is reported as 137.
        out.exit_status = 128 + WTERMSIG(status);
    }
    return out;
}

std::vector<RunningApplication> running_applications() {
    std::vector<RunningApplication> apps;
    DIR* folder = opendir("/proc");
    if (folder == nullptr) {
        return apps;
    }
    const uid_t me = getuid();
    while (const dirent* entry = readdir(folder)) {
        pid_t pid = 0;
        const std::string_view name(entry->d_name);
        const auto r = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (r.ec != std::errc() || r.ptr != name.data() + name.size() || pid <= 0) {
            continue;
        }
        const auto status = proc::status_of(pid);
        if (!status || (me != 0 && status->uid != me)) {
            continue;
        }
        const auto stat = proc::stat_of(pid);
        if (!stat || stat->state == 'Z' || stat->state == 'X') {
            continue;
        }
        auto exe = executable_of(pid);
        if (!exe) {
            continue;
        }
        auto bundle = bundle_of(*exe);
        if (!bundle) {
            continue;
        }
        apps.push_back(RunningApplication{pid, status->uid, stat->start_time, std::move(*exe),
                                          std::move(*bundle)});
    }
    closedir(folder);
    std::sort(apps.begin(), apps.end(), [](const auto& a, const auto& b) {
        return a.start_time != b.start_time ? a.start_time < b.start_time : a.pid < b.pid;
    });
    return apps;
}

uid_t current_user() {
    return getuid();
}

Status force_terminate(const RunningApplication& app) {
    // The pidfd pins the process: once the start time is checked through it, the signal cannot
    // reach another process that took over the pid meanwhile.
    const auto process = ProcessRef::of_pid(app.pid);
    const auto started = process ? process->start_time() : Result<std::uint64_t>(process.error());
    if (!started || *started != app.start_time) {
        return Error{ESRCH, "process " + std::to_string(app.pid) + " is gone"};
    }
    return process->send_signal(SIGKILL);
}

namespace {

// The parents' ends of the workers' sockets: a worker forked later must not keep an earlier
// one's open, or that one would never see its parent let it go.
std::mutex g_worker_mutex;
std::vector<int> g_worker_sockets;

std::size_t thread_count() {
    std::size_t n = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(dir)) {
            n += entry->d_name[0] != '.' ? 1 : 0;
        }
        closedir(dir);
    }
    return n;
}

bool send_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool receive_all(int fd, char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::recv(fd, data, size, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// A message is its length in eight bytes, then its bytes.
bool send_message(int fd, std::string_view message) {
    std::array<char, 8> length{};
    std::uint64_t n = message.size();
    for (char& c : length) {
        c = static_cast<char>(n & 0xff);
        n >>= 8;
    }
    return send_all(fd, length.data(), length.size()) &&
           send_all(fd, message.data(), message.size());
}

std::optional<std::string> receive_message(int fd) {
    std::array<char, 8> length{};
    if (!receive_all(fd, length.data(), length.size())) {
        return std::nullopt;
    }
    std::uint64_t n = 0;
    for (std::size_t i = length.size(); i-- > 0;) {
        n = (n << 8) | static_cast<unsigned char>(length[i]);
    }
    if (n > (1u << 30)) {
        return std::nullopt;
    }
    std::string message(static_cast<std::size_t>(n), '\0');
    if (!receive_all(fd, message.data(), message.size())) {
        return std::nullopt;
    }
    return message;
}

[[noreturn]] void serve_as_user(int fd, uid_t uid, gid_t gid, const std::vector<gid_t>& groups,
                                pid_t parent, const UserWorker::Serve& serve) {
    // Gone with the parent, never left behind with the user's rights and root's open files.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) {
        ::_exit(126);
    }
    if (::setgroups(groups.size(), groups.data()) != 0 || ::setresgid(gid, gid, gid) != 0 ||
        ::setresuid(uid, uid, uid) != 0) {
        ::_exit(126);
    }
    uid_t r = 0;
    uid_t e = 0;
    uid_t saved = 0;
    if (::getresuid(&r, &e, &saved) != 0 || r != uid || e != uid || saved != uid) {
        ::_exit(126);
    }
    if (::chdir("/") != 0) {
        ::_exit(126);
    }
    try {
        while (const auto request = receive_message(fd)) {
            if (!send_message(fd, serve(*request))) {
                ::_exit(1);
            }
        }
    } catch (...) {
        ::_exit(125);
    }
    ::_exit(0);
}

} // namespace

Result<UserWorker> UserWorker::start(const std::string& user_name, uid_t uid, gid_t gid,
                                     Serve serve) {
    if (thread_count() != 1) {
        return Error{EDEADLK, "a worker for " + user_name +
                                  " cannot start while this process runs other threads"};
    }
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    if (::getgrouplist(user_name.c_str(), gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<std::size_t>(count));
        if (::getgrouplist(user_name.c_str(), gid, groups.data(), &count) < 0) {
            return Error{EINVAL, "cannot list the groups of " + user_name};
        }
    }
    groups.resize(static_cast<std::size_t>(count));
    int fds[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        return Error::from_errno("socketpair");
    }
    std::vector<int> others;
    {
        std::lock_guard lock(g_worker_mutex);
        others = g_worker_sockets;
    }
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        const Error e = Error::from_errno("fork");
        ::close(fds[0]);
        ::close(fds[1]);
        return e;
    }
    if (pid == 0) {
        for (const int fd : others) {
            ::close(fd);
        }
        ::close(fds[0]);
        serve_as_user(fds[1], uid, gid, groups, parent, serve);
    }
    ::close(fds[1]);
    {
        std::lock_guard lock(g_worker_mutex);
        g_worker_sockets.push_back(fds[0]);
    }
    return UserWorker(pid, fds[0]);
}

Result<std::string> UserWorker::ask(std::string_view request) {
    if (socket_ < 0 || !send_message(socket_, request)) {
        return Error{EPIPE, "the worker is gone"};
    }
    auto answer = receive_message(socket_);
    if (!answer) {
        return Error{EPIPE, "the worker ended without an answer"};
    }
    return std::move(*answer);
}

UserWorker::UserWorker(UserWorker&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), socket_(std::exchange(other.socket_, -1)) {}

UserWorker& UserWorker::operator=(UserWorker&& other) noexcept {
    if (this != &other) {
        finish();
        pid_ = std::exchange(other.pid_, -1);
        socket_ = std::exchange(other.socket_, -1);
    }
    return *this;
}

UserWorker::~UserWorker() {
    finish();
}

void UserWorker::finish() {
    if (socket_ >= 0) {
        {
            std::lock_guard lock(g_worker_mutex);
            std::erase(g_worker_sockets, socket_);
        }
        ::close(socket_);
        socket_ = -1;
    }
    if (pid_ > 0) {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }
}

} // namespace cv::process
