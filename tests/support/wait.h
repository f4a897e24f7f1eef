// Waiting in tests: on a condition, never for a fixed time.
#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/types.h>
#include <thread>

namespace cv::test {

// Polls `condition` until it holds or `timeout` passes; returns whether it held. Tests wait with
// this, never with a fixed sleep: a loaded machine only makes them slower, never wrong. The
// pause between polls grows, so that a costly condition (one that reads the system log) does not
// load the machine it waits on.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    std::chrono::milliseconds pause(1);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) {
            return condition();
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(100));
    }
    return true;
}

// Whether process `pid` now runs `program` (an absolute path without links): after a spawn, the
// moment from which the process table shows it as that program.
inline bool runs(pid_t pid, const std::string& program) {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec) == program;
}

// Whether process `pid` runs `program` and sleeps in it: its exec is over, so its environment and
// the libraries its loader maps are in place (an exec shows its new program a moment before).
inline bool sleeps_in(pid_t pid, const std::string& program) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    const auto close = stat.rfind(')');
    return runs(pid, program) && close != std::string::npos && stat.compare(close, 4, ") S ") == 0;
}

} // namespace cv::test
