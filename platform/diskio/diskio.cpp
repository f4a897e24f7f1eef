#include "platform/diskio/diskio.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace cv::diskio {
namespace {

// The fixed head of what getdents64 fills in (glibc 2.36 declares no such type); the name
// follows it, NUL-terminated.
struct LinuxDirent64 {
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
};
constexpr std::size_t kNameOffset = offsetof(LinuxDirent64, d_type) + 1;

bool is_dot_or_dotdot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

} // namespace

Folder::Folder(Folder&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

Folder& Folder::operator=(Folder&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

Folder::~Folder() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::optional<Folder> Folder::open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    return Folder(fd);
}

std::optional<Folder> Folder::open_child(std::string_view name) const {
    const std::string child(name);
    const int fd = ::openat(fd_, child.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    return Folder(fd);
}

void Folder::read_entries(void* context, bool (*visit)(void*, const Entry&)) const {
    if (fd_ < 0) {
        return;
    }
    // Large enough that a folder of ordinary size comes in one call.
    alignas(LinuxDirent64) std::array<char, 64 * 1024> buffer;
    for (;;) {
        const long n = ::syscall(SYS_getdents64, fd_, buffer.data(), buffer.size());
        if (n <= 0) {
            return;
        }
        for (long at = 0; at < n;) {
            const char* record = buffer.data() + at;
            LinuxDirent64 head;
            std::memcpy(&head, record, sizeof head);
            at += head.d_reclen;
            const char* name = record + kNameOffset;
            if (is_dot_or_dotdot(name)) {
                continue;
            }
            if (head.d_type == DT_DIR) {
                if (!visit(context, Entry{name, EntryKind::Folder, 0})) {
                    return;
                }
                continue;
            }
            struct stat st {};
            const bool stat_ok = ::fstatat(fd_, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
            if (head.d_type == DT_UNKNOWN) {
                if (!stat_ok) {
                    continue; // neither its type nor its size can be told
                }
                if (S_ISDIR(st.st_mode)) {
                    if (!visit(context, Entry{name, EntryKind::Folder, 0})) {
                        return;
                    }
                    continue;
                }
            }
            const std::uint64_t size =
                stat_ok && st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
            // The stat's word over the listing's: the entry may have changed in between.
            const bool regular = stat_ok && S_ISREG(st.st_mode);
            if (!visit(context, Entry{name, EntryKind::Other, size, regular})) {
                return;
            }
        }
    }
}

namespace {

// stopped: asked before each entry and folder when given; once true, the total is a part.
std::uint64_t regular_files_size(const Folder& folder, unsigned depth,
                                 const std::function<bool()>* stopped, bool& stop) {
    std::uint64_t total = 0;
    // Children are entered after the folder's own listing is done, so each level holds one open
    // folder and no listing buffer.
    std::vector<std::string> children;
    folder.read_while([&](const Entry& entry) {
        if (stopped != nullptr && (*stopped)()) {
            stop = true;
            return false;
        }
        if (entry.kind == EntryKind::Folder) {
            children.emplace_back(entry.name);
        } else if (entry.regular) {
            total += entry.size;
        }
        return true;
    });
    // Deeper than any real tree: a crafted one must not exhaust the stack.
    if (stop || depth >= 4096) {
        return total;
    }
    for (const std::string& name : children) {
        if (stopped != nullptr && (*stopped)()) {
            stop = true;
            return total;
        }
        if (auto child = folder.open_child(name)) {
            total += regular_files_size(*child, depth + 1, stopped, stop);
            if (stop) {
                return total;
            }
        }
    }
    return total;
}

} // namespace

std::uint64_t regular_files_size(const std::string& path) {
    const auto root = Folder::open(path);
    bool stop = false;
    return root ? regular_files_size(*root, 0, nullptr, stop) : 0;
}

std::optional<std::uint64_t> regular_files_size(const std::string& path,
                                                const std::function<bool()>& stopped) {
    const std::function<bool()>* asked = stopped ? &stopped : nullptr;
    if (asked != nullptr && stopped()) {
        return std::nullopt;
    }
    const auto root = Folder::open(path);
    bool stop = false;
    const std::uint64_t total = root ? regular_files_size(*root, 0, asked, stop) : 0;
    if (stop) {
        return std::nullopt;
    }
    return total;
}

std::optional<std::string> executable_path() {
    std::string buf(PATH_MAX, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buf.size()) {
        return std::nullopt;
    }
    buf.resize(static_cast<std::size_t>(n));
    return buf;
}

} // namespace cv::diskio
