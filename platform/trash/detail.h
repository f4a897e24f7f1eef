// Helpers shared by the Trash and removal code of this folder.
#pragma once

#include <optional>
#include <string>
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

} // namespace cv::trash_detail
