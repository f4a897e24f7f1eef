#include "platform/process/piped_child.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace cv::process {

Result<PipedChild> PipedChild::start(const std::vector<std::string>& argv) {
    if (argv.empty() || argv[0].empty() || argv[0][0] != '/') {
        return Error{EINVAL, "start: needs an absolute program path"};
    }
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    if (pipe2(in, O_CLOEXEC) != 0) {
        return Error::from_errno("pipe");
    }
    if (pipe2(out, O_CLOEXEC) != 0) {
        const Error e = Error::from_errno("pipe");
        close(in[0]);
        close(in[1]);
        return e;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    pid_t pid = 0;
    const int err = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    if (err != 0) {
        close(in[1]);
        close(out[0]);
        return Error::from_errno("posix_spawn " + argv[0], err);
    }
    return PipedChild(pid, in[1], out[0]);
}

PipedChild::PipedChild(PipedChild&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), input_(std::exchange(other.input_, -1)),
      output_(std::exchange(other.output_, -1)), buffered_(std::move(other.buffered_)) {}

PipedChild& PipedChild::operator=(PipedChild&& other) noexcept {
    if (this != &other) {
        stop();
        if (output_ >= 0) {
            close(output_);
        }
        pid_ = std::exchange(other.pid_, -1);
        input_ = std::exchange(other.input_, -1);
        output_ = std::exchange(other.output_, -1);
        buffered_ = std::move(other.buffered_);
    }
    return *this;
}

PipedChild::~PipedChild() {
    stop();
    if (output_ >= 0) {
        close(output_);
    }
}

Result<std::optional<std::string>> PipedChild::read_line() {
    for (;;) {
        const std::size_t end = buffered_.find('\n');
        if (end != std::string::npos) {
            std::string line = buffered_.substr(0, end);
            buffered_.erase(0, end + 1);
            return std::optional<std::string>(std::move(line));
        }
        if (output_ < 0) {
            return std::optional<std::string>();
        }
        std::array<char, 4096> buf{};
        const ssize_t n = read(output_, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return Error::from_errno("read");
        }
        if (n == 0) {
            // A last line without its end is not a whole line.
            return std::optional<std::string>();
        }
        buffered_.append(buf.data(), static_cast<std::size_t>(n));
    }
}

void PipedChild::stop(std::chrono::milliseconds grace) {
    if (input_ >= 0) {
        close(input_);
        input_ = -1;
    }
    if (pid_ <= 0) {
        return;
    }
    const auto until = std::chrono::steady_clock::now() + grace;
    int status = 0;
    for (;;) {
        const pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_ || (r < 0 && errno != EINTR)) {
            break;
        }
        if (r == 0 && std::chrono::steady_clock::now() >= until) {
            kill(pid_, SIGKILL);
            while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
}

} // namespace cv::process
