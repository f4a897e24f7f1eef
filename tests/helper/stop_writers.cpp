// What a user can do to the helper's removal-log writer, the helper's child that runs in the
// user's own rights: stop it. As the user:
//   stop_writers HELPER_PID COUNT CLI TEMPLATE BUNDLE
// starts COUNT runs of `CLI helper delete` at once and stops (SIGSTOP) each child of HELPER_PID
// as soon as it is the user's to signal, found by watching the pids the kernel hands out. A writer
// it misses lets its removal go through, so it then lays out BUNDLE again from TEMPLATE (both the
// user's) and starts one more run, up to three times COUNT in all. Prints "stopped N" once COUNT
// are stopped (or after 60 s), every other run has ended and BUNDLE is in place; then, for each
// run, its exit status and first line of output, or "no reply" when it has not ended 30 s later.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

long last_pid(int fd) {
    char buf[32] = {};
    const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
    return n > 0 ? std::strtol(buf, nullptr, 10) : -1;
}

// The parent of `pid` from /proc, which anyone may read; -1 when it is not (or no longer) there.
long parent_of(long pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    char buf[512] = {};
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0) {
        return -1;
    }
    const std::string stat(buf, static_cast<std::size_t>(n));
    const auto close = stat.rfind(')');
    if (close == std::string::npos || close + 4 >= stat.size()) {
        return -1;
    }
    return std::strtol(stat.c_str() + close + 4, nullptr, 10); // ") S PPID"
}

// The state letter of `pid` ("T" stopped, "Z" ended), or 0 when it is gone.
char state_of(long pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    char buf[512] = {};
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    const std::string stat(buf, n > 0 ? static_cast<std::size_t>(n) : 0U);
    const auto close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

// Sends SIGSTOP until it is the user's (the writer drops root's rights first) or gone; true once
// it has stopped, not merely been sent the signal on its way out.
bool stop(long pid) {
    const auto until = Clock::now() + std::chrono::milliseconds(200);
    bool sent = false;
    while (!sent && Clock::now() < until) {
        sent = ::kill(static_cast<pid_t>(pid), SIGSTOP) == 0;
        if (!sent && errno == ESRCH) {
            return false;
        }
    }
    while (sent && Clock::now() < until + std::chrono::milliseconds(800)) {
        const char state = state_of(pid);
        if (state == 'T' || state == 't') {
            return true;
        }
        if (state == 0 || state == 'Z' || state == 'X') {
            return false;
        }
    }
    return false;
}

pid_t spawn(const std::vector<const char*>& argv, int out) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Below the watcher, so that it sees each writer while it lives.
        ::setpriority(PRIO_PROCESS, 0, 19);
        ::dup2(out, 1);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        std::vector<char*> args;
        for (const char* a : argv) {
            args.push_back(const_cast<char*>(a));
        }
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    return pid;
}

struct Run {
    pid_t pid = 0;
    int out = -1;
    std::string text;
    int status = -1;
    bool ended = false;
};

Run start(const char* cli) {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        std::exit(1);
    }
    Run run;
    run.pid = spawn({cli, "helper", "delete"}, pipe_fds[1]);
    ::close(pipe_fds[1]);
    run.out = pipe_fds[0];
    return run;
}

// Reads what each run prints until it ends or the deadline passes.
void collect(std::vector<Run>& runs, Clock::time_point deadline, bool block) {
    for (;;) {
        std::vector<pollfd> open;
        for (auto& r : runs) {
            if (r.out >= 0) {
                open.push_back({r.out, POLLIN, 0});
            }
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (open.empty() || (block && left <= 0)) {
            return;
        }
        if (::poll(open.data(), open.size(), block ? static_cast<int>(left) : 0) <= 0 && !block) {
            return;
        }
        for (auto& r : runs) {
            pollfd p{r.out, POLLIN, 0};
            if (r.out < 0 || ::poll(&p, 1, 0) <= 0) {
                continue;
            }
            char buf[4096];
            const ssize_t n = ::read(r.out, buf, sizeof buf);
            if (n > 0) {
                r.text.append(buf, static_cast<std::size_t>(n));
                continue;
            }
            ::close(r.out);
            r.out = -1;
            int status = 0;
            ::waitpid(r.pid, &status, 0);
            r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            r.ended = true;
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: stop_writers HELPER_PID COUNT CLI TEMPLATE BUNDLE\n");
        return 64;
    }
    const long helper = std::strtol(argv[1], nullptr, 10);
    const int count = std::atoi(argv[2]);
    const char* cli = argv[3];
    const int pids = ::open("/proc/sys/kernel/ns_last_pid", O_RDONLY | O_CLOEXEC);
    if (pids < 0) {
        std::perror("ns_last_pid");
        return 1;
    }
    long seen = last_pid(pids);
    std::vector<Run> runs;
    for (int i = 0; i < count; ++i) {
        runs.push_back(start(cli));
    }
    int stopped = 0;
    // A pid is handed out a moment before its process shows in /proc: each new one is looked at
    // again until it does, for a few milliseconds.
    std::vector<std::pair<long, Clock::time_point>> pending;
    const auto give_up = Clock::now() + std::chrono::seconds(60);
    while (stopped < count && Clock::now() < give_up) {
        const long now = last_pid(pids);
        for (long pid = seen + 1; pid <= now; ++pid) {
            pending.emplace_back(pid, Clock::now());
        }
        seen = now > seen ? now : seen;
        std::vector<std::pair<long, Clock::time_point>> later;
        for (const auto& [pid, since] : pending) {
            const long parent = parent_of(pid);
            if (parent == helper) {
                stopped += stop(pid) ? 1 : 0;
            } else if (parent < 0 && Clock::now() - since < std::chrono::milliseconds(5)) {
                later.emplace_back(pid, since);
            }
        }
        pending.swap(later);
        // A run that ended was not stopped: its removal went through, so the bundle goes back.
        std::size_t ended = 0;
        collect(runs, Clock::now(), false);
        for (const auto& r : runs) {
            ended += r.ended ? 1U : 0U;
        }
        if (ended > 0 && runs.size() < static_cast<std::size_t>(3 * count) &&
            runs.size() - ended < static_cast<std::size_t>(count)) {
            struct stat st {};
            if (::stat(argv[5], &st) != 0) {
                int status = 0;
                ::waitpid(spawn({"/bin/cp", "-R", argv[4], argv[5]}, 2), &status, 0);
            }
            runs.push_back(start(cli));
        }
    }
    // The runs it missed finish first, and the bundle is back, so that what comes next meets
    // only the stopped ones.
    const auto settle = Clock::now() + std::chrono::seconds(30);
    for (;;) {
        collect(runs, Clock::now(), false);
        std::size_t ended = 0;
        for (const auto& r : runs) {
            ended += r.ended ? 1U : 0U;
        }
        if (ended + static_cast<std::size_t>(stopped) >= runs.size() || Clock::now() > settle) {
            break;
        }
        ::usleep(10000);
    }
    struct stat st {};
    if (::stat(argv[5], &st) != 0) {
        int status = 0;
        ::waitpid(spawn({"/bin/cp", "-R", argv[4], argv[5]}, 2), &status, 0);
    }
    std::printf("stopped %d\n", stopped);
    std::fflush(stdout);

    collect(runs, Clock::now() + std::chrono::seconds(30), true);
    for (auto& r : runs) {
        if (!r.ended) {
            ::kill(r.pid, SIGKILL);
            ::waitpid(r.pid, nullptr, 0);
            std::printf("no reply\n");
        } else {
            std::printf("%d %s\n", r.status, r.text.substr(0, r.text.find('\n')).c_str());
        }
    }
    return 0;
}
