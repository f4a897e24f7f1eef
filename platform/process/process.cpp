#include "platform/process/process.h"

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
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace cv::process {
namespace {

std::optional<std::string> read_proc_file(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string data;
    std::array<char, 4096> buf{};
    for (;;) {
        const ssize_t n = read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        data.append(buf.data(), static_cast<std::size_t>(n));
    }
    close(fd);
    return data;
}

// Field 22 of /proc/PID/stat; the command name (field 2) may hold spaces and parentheses, so
// count from the last ')'.
std::optional<std::uint64_t> start_time_of(pid_t pid, char* state) {
    const auto stat = read_proc_file("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) {
        return std::nullopt;
    }
    const std::size_t close_paren = stat->rfind(')');
    if (close_paren == std::string::npos) {
        return std::nullopt;
    }
    std::string_view rest(*stat);
    rest.remove_prefix(close_paren + 1);
    // Fields from 3 on; field 3 is the state, field 22 the start time.
    unsigned field = 2;
    std::size_t pos = 0;
    while (pos < rest.size()) {
        while (pos < rest.size() && rest[pos] == ' ') {
            ++pos;
        }
        const std::size_t end = rest.find(' ', pos);
        const std::string_view token =
            rest.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        ++field;
        if (field == 3 && state != nullptr && !token.empty()) {
            *state = token[0];
        }
        if (field == 22) {
            std::uint64_t value = 0;
            const auto r = std::from_chars(token.data(), token.data() + token.size(), value);
            if (r.ec != std::errc()) {
                return std::nullopt;
            }
            return value;
        }
        if (end == std::string_view::npos) {
            break;
        }
        pos = end + 1;
    }
    return std::nullopt;
}

std::optional<uid_t> real_uid_of(pid_t pid) {
    const auto status = read_proc_file("/proc/" + std::to_string(pid) + "/status");
    if (!status) {
        return std::nullopt;
    }
    const std::size_t at = status->find("\nUid:");
    if (at == std::string::npos) {
        return std::nullopt;
    }
    std::size_t pos = at + 5;
    while (pos < status->size() && ((*status)[pos] == '\t' || (*status)[pos] == ' ')) {
        ++pos;
    }
    uid_t uid = 0;
    const auto r = std::from_chars(status->data() + pos, status->data() + status->size(), uid);
    if (r.ec != std::errc()) {
        return std::nullopt;
    }
    return uid;
}

std::optional<std::string> executable_of(pid_t pid) {
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    std::string target(4096, '\0');
    const ssize_t n = readlink(link.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) {
        return std::nullopt;
    }
    target.resize(static_cast<std::size_t>(n));
    constexpr std::string_view kDeleted = " (deleted)";
    if (target.size() > kDeleted.size() && target.ends_with(kDeleted)) {
        target.resize(target.size() - kDeleted.size());
    }
    return target;
}

// ".../X/Contents/MacOS/exe" gives ".../X"; anything else none.
std::optional<std::string> bundle_of(const std::string& executable) {
    constexpr std::string_view kMacOS = "/Contents/MacOS/";
    const std::size_t at = executable.rfind(kMacOS);
    if (at == std::string::npos || at == 0) {
        return std::nullopt;
    }
    const std::string_view name = std::string_view(executable).substr(at + kMacOS.size());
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
        close(pipe_fds[1]);
    }
    if (err != 0) {
        if (capture_output) {
            close(pipe_fds[0]);
        }
        return Error::from_errno("posix_spawn " + argv[0], err);
    }
    Output out;
    if (capture_output) {
        std::array<char, 4096> buf{};
        for (;;) {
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
        out.exit_status = 128 + WTERMSIG(status);
    }
    return out;
}

std::vector<RunningApplication> running_applications() {
    std::vector<RunningApplication> apps;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return apps;
    }
    const uid_t me = getuid();
    while (const dirent* entry = readdir(proc)) {
        pid_t pid = 0;
        const std::string_view name(entry->d_name);
        const auto r = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (r.ec != std::errc() || r.ptr != name.data() + name.size() || pid <= 0) {
            continue;
        }
        const auto uid = real_uid_of(pid);
        if (!uid || (me != 0 && *uid != me)) {
            continue;
        }
        char state = '?';
        const auto started = start_time_of(pid, &state);
        if (!started || state == 'Z' || state == 'X') {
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
        apps.push_back(
            RunningApplication{pid, *uid, *started, std::move(*exe), std::move(*bundle)});
    }
    closedir(proc);
    std::sort(apps.begin(), apps.end(), [](const auto& a, const auto& b) {
        return a.start_time != b.start_time ? a.start_time < b.start_time : a.pid < b.pid;
    });
    return apps;
}

uid_t current_user() {
    return getuid();
}

Status force_terminate(const RunningApplication& app) {
    // A pidfd pins the process: once the start time is checked through it, the signal cannot
    // reach another process that took over the pid meanwhile.
    const long pidfd = syscall(SYS_pidfd_open, app.pid, 0);
    const auto started = start_time_of(app.pid, nullptr);
    if (!started || *started != app.start_time) {
        if (pidfd >= 0) {
            close(static_cast<int>(pidfd));
        }
        return Error{ESRCH, "process " + std::to_string(app.pid) + " is gone"};
    }
    if (pidfd >= 0) {
        const long sent =
            syscall(SYS_pidfd_send_signal, static_cast<int>(pidfd), SIGKILL, nullptr, 0U);
        const int err = errno;
        close(static_cast<int>(pidfd));
        if (sent != 0) {
            return Error::from_errno("kill " + std::to_string(app.pid), err);
        }
        return Ok{};
    }
    if (kill(app.pid, SIGKILL) != 0) {
        return Error::from_errno("kill " + std::to_string(app.pid));
    }
    return Ok{};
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
