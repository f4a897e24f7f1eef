// A child process that talks to its parent through two pipes: its standard input, which the
// parent closes to tell it to end, and its standard output, which the parent reads line by line.
// Nothing is left in the file system for anyone else to connect to.
#pragma once

#include "platform/base/result.h"

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace cv::process {

class PipedChild {
public:
    // Starts argv[0] (an absolute path) with argv, the caller's environment and standard error.
    static Result<PipedChild> start(const std::vector<std::string>& argv);

    PipedChild(PipedChild&& other) noexcept;
    PipedChild& operator=(PipedChild&& other) noexcept;
    PipedChild(const PipedChild&) = delete;
    PipedChild& operator=(const PipedChild&) = delete;
    // stop().
    ~PipedChild();

    pid_t pid() const { return pid_; }
    // The next line the child wrote, without its end; none once its output has ended. Blocks;
    // one reader at a time, which may run on another thread than stop().
    Result<std::optional<std::string>> read_line();
    // Closes the child's standard input and waits for it to end; after grace it is killed.
    // Its output ends for the reader then. More than once is the same as once.
    void stop(std::chrono::milliseconds grace = std::chrono::milliseconds(2000));

private:
    PipedChild(pid_t pid, int input, int output) : pid_(pid), input_(input), output_(output) {}
    pid_t pid_ = -1;
    int input_ = -1;  // the write end of the child's standard input
    int output_ = -1; // the read end of its standard output
    std::string buffered_;
};

} // namespace cv::process
