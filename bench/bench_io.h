// Shared by the benchmarks that read files or run a command as a script would: the reading and
// the counting are the same on every side of a comparison, so they live once.
#pragma once

#include <algorithm>
#include <cstddef>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace cv::bench {

// The whole file in one read, as a reader that knows its size takes it; empty when unreadable.
inline std::string read_all(const std::string& path) {
    std::string data;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return data;
    }
    struct stat st {};
    if (fstat(fd, &st) == 0) {
        data.resize(static_cast<std::size_t>(st.st_size));
        const ssize_t n = read(fd, data.data(), data.size());
        data.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    }
    close(fd);
    return data;
}

struct Ran {
    bool ok = false;      // started, and exited with status 0
    long peak_kib = 0;    // the kernel's peak resident size of the process
    std::size_t hits = 0; // times key stood in the output, when it was read
};

// Runs args with its standard output read here and the places where key stands in it counted,
// or, with an empty key, thrown away unread.
inline Ran run_counting(const std::vector<std::string>& args, const std::string& key) {
    Ran ran;
    std::vector<char*> argv;
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        return ran;
    }
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, key.empty() ? null : out[1], STDOUT_FILENO);
    pid_t pid = 0;
    const bool spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(null);
    close(out[1]);
    std::string carry;
    std::vector<char> buffer(1 << 20);
    for (ssize_t n; (n = read(out[0], buffer.data(), buffer.size())) > 0;) {
        carry.append(buffer.data(), static_cast<std::size_t>(n));
        std::size_t at = 0;
        for (std::size_t hit; (hit = carry.find(key, at)) != std::string::npos;) {
            ++ran.hits;
            at = hit + key.size();
        }
        // Keep only what could be the start of a key cut by the read.
        const std::size_t keep = key.size() - 1;
        carry.erase(0, std::max(at, carry.size() > keep ? carry.size() - keep : 0));
    }
    close(out[0]);
    int status = 0;
    struct rusage usage {};
    ran.ok = spawned && wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status) &&
             WEXITSTATUS(status) == 0;
    ran.peak_kib = usage.ru_maxrss;
    return ran;
}

} // namespace cv::bench
