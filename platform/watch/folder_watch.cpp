/*
 * Turns the kernel's inotify records for one directory into a list of names. Opening creates a
 * descriptor that carries a single watch, and the object owns it until it is moved from or
 * destroyed. Each wait blocks in poll, does at most one read and returns what that read held, so
 * callers run it in a loop. A result can be empty with both flags false, and then the caller
 * simply waits again.
 */
#include "platform/watch/folder_watch.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <utility>

namespace cv::watch {

Result<FolderWatch> FolderWatch::open(const std::string& folder) {
    const int fd = inotify_init1(IN_CLOEXEC);
    if (fd < 0) {
        return Error::from_errno("inotify_init1");
    }
    const std::uint32_t mask = IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                               IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;
    if (inotify_add_watch(fd, folder.c_str(), mask) < 0) {
        // The error is built before close, which may overwrite the errno it is taken from.
        const Error e = Error::from_errno("inotify_add_watch " + folder);
        close(fd);
        return e;
    }
    return FolderWatch(fd);
}

FolderWatch::FolderWatch(FolderWatch&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FolderWatch& FolderWatch::operator=(FolderWatch&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            close(fd_);
        }
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FolderWatch::~FolderWatch() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

Result<FolderWatch::Arrivals> FolderWatch::wait(bool until_input_ends) {
    Arrivals out;
    std::array<pollfd, 2> fds{};
    fds[0] = {fd_, POLLIN, 0};
    // poll skips an entry whose descriptor is negative, so -1 leaves standard input out of the
    // wait.
    fds[1] = {until_input_ends ? STDIN_FILENO : -1, POLLIN, 0};
    for (;;) {
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Error::from_errno("poll");
        }
        break;
    }
    if (fds[1].revents != 0) {
        // Readable means more input or its end; either way the parent's pipe carries nothing
        // else, so both are its end.
        out.input_ended = true;
    }
    if ((fds[0].revents & POLLIN) == 0) {
        return out;
    }
    alignas(inotify_event) std::array<char, 16384> buf{};
    const ssize_t n = read(fd_, buf.data(), buf.size());
    if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) {
            return out;
        }
        return Error::from_errno("read inotify");
    }
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
        inotify_event event{};
        std::memcpy(&event, buf.data() + at, sizeof(event));
        const char* name = buf.data() + at + sizeof(inotify_event);
        if ((event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0) {
            out.folder_gone = true;
        } else if (event.len > 0 && (event.mask & (IN_CREATE | IN_MOVED_TO)) != 0) {
            out.names.emplace_back(name, strnlen(name, event.len));
        }
        // event.len counts the NUL padding after the name, which strnlen trims above: "a.txt"
        // stored with len 16 gives 5 characters and a step of 16 + 16 = 32 bytes.
        at += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
    }
    return out;
}

} // namespace cv::watch
