// Helpers shared by the Trash and removal code of this folder.
#pragma once

#include "platform/base/result.h"

#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace cv::trash_detail {

// An owned file descriptor.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Fd& operator=(Fd&& o) noexcept {
        std::swap(fd_, o.fd_);
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_ = -1;
};

struct ParentAndName {
    std::string parent;
    std::string name;
};

// "/a/b/" gives {"/a", "b"}, "b" gives {".", "b"}; none for "/", "", or a last component of
// "." or "..", which name no single item.
std::optional<ParentAndName> split(const std::string& path);

// Opens a folder one component at a time from the root (or the working folder), refusing any
// symbolic link on the way: a folder swapped for a link after a check is never entered.
Fd open_folder_no_follow(const std::string& path);

// rm -rf of name inside the open folder parent, which must still be the item looked at as top
// (same device and inode). An entry for which may_remove answers NO stays, and so do the
// folders above it. Never follows a link, never enters another file system.
Status remove_tree_at(int parent, const std::string& name, const struct stat& top,
                      const std::function<bool(const struct stat&)>& may_remove);

} // namespace cv::trash_detail
