#include "platform/process/process.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <spawn.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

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

} // namespace cv::process
