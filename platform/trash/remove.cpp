/*
 * Removes single items and whole folder trees, and sets modes, by working on a name inside an
 * already opened parent folder rather than on a full path. The path functions at the end split
 * their argument, open the parent and hand its descriptor on. The tree walk is a loop over a
 * FolderStack: entries are looked at one by one, files are removed on the spot, folders are
 * pushed, and a folder is removed through the level above once its own entries are used up. Device
 * and inode numbers tie each opened folder to the one that was looked at. An error may therefore
 * come back after much of the tree is already gone.
 */
#include "platform/trash/remove.h"

#include "platform/base/no_follow.h"
#include "platform/trash/detail.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace cv::trash_detail {

// Trailing slashes go first, so "/b//" becomes "/b"; its only slash is at 0, which gives {"/",
// "b"}. A path of slashes alone shrinks to "/" and is refused.
std::optional<ParentAndName> split(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') {
        p.pop_back();
    }
    if (p.empty() || p == "/") {
        return std::nullopt;
    }
    const std::size_t slash = p.rfind('/');
    ParentAndName out;
    if (slash == std::string::npos) {
        out = {".", p};
    } else {
        out = {slash == 0 ? "/" : p.substr(0, slash), p.substr(slash + 1)};
    }
    if (out.name == "." || out.name == "..") {
        return std::nullopt;
    }
    return out;
}

namespace {

// Levels that keep their descriptor: the deepest ones.
constexpr std::size_t kOpenLevels = 16;

// Inode numbers are unique only within one file system, so the device has to match too.
bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool is_dot_or_dotdot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Opens name inside parent as a folder, refusing a link and anything that is not the folder
// that was looked at (st) a moment ago. With make_writable its owner is first given the rights
// to list it and change it, through a descriptor that reads nothing.
UniqueFd open_folder(int parent, const char* name, const struct stat& st, bool make_writable) {
    UniqueFd fd;
    // Skipped when the owner already has all three rights, so such a folder's mode is left
    // untouched.
    if (make_writable && (st.st_mode & 0700) != 0700) {
        UniqueFd where(openat(parent, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat now {};
        if (!where.valid() || fstat(where.get(), &now) != 0) {
            return UniqueFd();
        }
        // Checked before the chmod, so that a folder put in its place meanwhile does not have its
        // mode changed.
        if (!same_file(now, st)) {
            errno = ESTALE;
            return UniqueFd();
        }
        // An O_PATH descriptor takes no fchmod; its /proc name reaches the same folder.
        const std::string self = "/proc/self/fd/" + std::to_string(where.get());
        // The mask drops the file type bits and keeps set-id and sticky bits: a folder with mode
        // 0555 becomes 0755.
        if (chmod(self.c_str(), (now.st_mode & 07777) | 0700) != 0) {
            return UniqueFd();
        }
        // Opening "." from the held descriptor does not look the name up again, so it reaches the
        // folder just changed.
        fd.reset(openat(where.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    } else {
        fd.reset(openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    struct stat now {};
    if (fd.valid() && (fstat(fd.get(), &now) != 0 || !same_file(now, st))) {
        errno = ESTALE;
        return UniqueFd();
    }
    return fd;
}

} // namespace

// The level is built aside and pushed only after its listing succeeded, which is what leaves the
// stack unchanged on failure. Without list it has no names, and next_entry gives nullptr at once.
Status FolderStack::enter(UniqueFd fd, const struct stat& st, std::string name, bool list) {
    Level level{std::move(fd), std::move(name), {}, 0, st.st_dev, st.st_ino};
    if (list) {
        buffer_.resize(1 << 15);
        for (;;) {
            const ssize_t n = getdents64(level.fd.get(), buffer_.data(), buffer_.size());
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                return Error::from_errno("readdir " + level.name);
            }
            if (n == 0) {
                break;
            }
            for (ssize_t at = 0; at < n;) {
                const auto* entry = reinterpret_cast<const struct dirent64*>(buffer_.data() + at);
                // Records differ in length, so d_reclen is the only way to the next one.
                at += entry->d_reclen;
                if (!is_dot_or_dotdot(entry->d_name)) {
                    const std::size_t length = std::char_traits<char>::length(entry->d_name);
                    // The + 1 copies the closing '\0' as well, which next_entry needs to find
                    // where a name ends.
                    level.names.insert(level.names.end(), entry->d_name,
                                       entry->d_name + length + 1);
                }
            }
        }
    }
    levels_.push_back(std::move(level));
    if (levels_.size() > kOpenLevels) {
        // With 17 levels this closes index 0, with 18 index 1. One push adds one level, so closing
        // one keeps the limit.
        levels_[levels_.size() - kOpenLevels - 1].fd.reset();
    }
    return Ok{};
}

Status FolderStack::leave(UniqueFd* left) {
    Status reached = Ok{};
    // Has to happen before the pop, since the way up starts at the deepest level's own descriptor.
    if (levels_.size() >= 2 && !levels_[levels_.size() - 2].fd.valid()) {
        Level& above = levels_[levels_.size() - 2];
        UniqueFd up(fd() < 0 ? -1 : openat(fd(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!up.valid() && errno == EACCES) {
            // A folder its owner may not list can still be reached to work below it.
            up.reset(openat(fd(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        }
        struct stat now {};
        // If the deepest folder was moved, its ".." leads to a different parent; accepting that
        // one would make later removals hit names in the wrong folder.
        if (up.valid() && fstat(up.get(), &now) == 0 && now.st_dev == above.dev &&
            now.st_ino == above.ino) {
            above.fd = std::move(up);
        } else {
            reached = Error{ESTALE, "moved away while it was walked: " + above.name};
        }
    }
    if (left != nullptr) {
        *left = std::move(levels_.back().fd);
    }
    // The level is dropped even when the one above was not reached, so the caller must look at the
    // status before using fd().
    levels_.pop_back();
    return reached;
}

// With names "a\0bc\0" next goes 0, 2, 5, and 5 is the size, so the third call gives nullptr.
// Pushing another level moves the vector but not its characters, so a name stays usable after
// enter.
const char* FolderStack::next_entry() {
    Level& level = levels_.back();
    if (level.next >= level.names.size()) {
        return nullptr;
    }
    const char* name = level.names.data() + level.next;
    level.next += std::char_traits<char>::length(name) + 1;
    return name;
}

Status remove_tree_at(int parent, const std::string& item, const struct stat& top,
                      const TreeRemoval& how) {
    struct stat now {};
    if (fstatat(parent, item.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
        return Error::from_errno("lstat " + item);
    }
    if (!same_file(now, top)) {
        return Error{ESTALE, "remove: " + item + " was replaced"};
    }
    if (!how.may_remove(now)) {
        return Error{EBUSY, "remove: " + item + " changed"};
    }
    if (!S_ISDIR(now.st_mode)) {
        if (how.remove_file) {
            return how.remove_file(parent, item.c_str(), now);
        }
        if (unlinkat(parent, item.c_str(), 0) != 0) {
            return Error::from_errno("unlink " + item);
        }
        return Ok{};
    }

    // A folder that is itself the top of another mounted file system is not ours to empty.
    struct stat above {};
    if (fstat(parent, &above) != 0 || above.st_dev != now.st_dev) {
        return Error{EXDEV, "remove: " + item + " is on another file system than its folder"};
    }

    std::optional<Error> first;
    // Takes the reason from errno, so it must directly follow the failed call; refusals decided
    // here set errno themselves first.
    const auto note = [&](const std::string& what) {
        if (!first) {
            first = Error::from_errno(what + " in " + item);
        }
    };
    // For failures that already carry their own error; like note, it never replaces an earlier
    // one.
    const auto keep = [&](const Status& status) {
        if (!status && !first) {
            first = status.error();
        }
    };
    // Depth first without recursion: a deep tree costs memory for its names, a bounded number
    // of descriptors, and never the stack.
    FolderStack stack;
    {
        UniqueFd fd = open_folder(parent, item.c_str(), now, how.make_writable);
        if (!fd.valid()) {
            note("open");
            return *first;
        }
        if (Status listed = stack.enter(std::move(fd), now, item, true); !listed) {
            return listed.error();
        }
    }
    while (!stack.empty()) {
        const int dfd = stack.fd();
        const char* name = stack.next_entry();
        if (name == nullptr) {
            // Copied because leave destroys the level that owns the name.
            const std::string done = stack.name();
            const Status reached = stack.leave();
            if (!stack.empty() && how.left) {
                how.left();
            }
            if (!reached) {
                // The folder above cannot be reached again: it stays, with what it still holds.
                keep(reached);
                return *first;
            }
            const int up = stack.empty() ? parent : stack.fd();
            // Fails when something inside was kept. That is how the folders above a kept entry
            // stay, and the earlier error remains the one reported.
            if (unlinkat(up, done.c_str(), AT_REMOVEDIR) != 0) {
                note("rmdir " + done);
            }
            continue;
        }
        struct stat st {};
        if (fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            note(std::string("lstat ") + name);
            continue;
        }
        // A refused folder is not entered, so everything below it stays as well.
        if (!how.may_remove(st)) {
            errno = EBUSY;
            note(std::string("kept ") + name);
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            if (how.remove_file) {
                keep(how.remove_file(dfd, name, st));
            } else if (unlinkat(dfd, name, 0) != 0) {
                note(std::string("unlink ") + name);
            }
            continue;
        }
        // Comparing with the top is enough, because no folder on another device is ever entered.
        if (st.st_dev != now.st_dev) {
            errno = EXDEV;
            note(std::string("other file system at ") + name);
            continue;
        }
        UniqueFd fd = open_folder(dfd, name, st, how.make_writable);
        if (!fd.valid()) {
            note(std::string("open ") + name);
            continue;
        }
        if (Status listed = stack.enter(std::move(fd), st, name, true); !listed) {
            keep(listed);
            continue;
        }
        if (how.entered) {
            // On an error the new level is popped without a rmdir and without calling left, and
            // the walk goes on with the next sibling. The level above still has its descriptor
            // here, so leave has nothing to reopen.
            if (Status followed = how.entered(name, st); !followed) {
                keep(followed);
                (void)stack.leave();
            }
        }
    }
    if (first) {
        return *first;
    }
    return Ok{};
}

} // namespace cv::trash_detail

namespace cv::removal {

// Uses the default TreeRemoval: no entry is refused, files are unlinked and modes are not changed.
// A link as the last component is itself unlinked.
Status remove_tree(const std::string& path) {
    const auto parts = trash_detail::split(path);
    if (!parts) {
        return Error{EINVAL, "remove: refusing " + path};
    }
    UniqueFd parent = open_folder_no_follow(parts->parent, O_PATH);
    if (parent.get() < 0) {
        return Error::from_errno("open " + parts->parent);
    }
    struct stat top {};
    if (fstatat(parent.get(), parts->name.c_str(), &top, AT_SYMLINK_NOFOLLOW) != 0) {
        return Error::from_errno("lstat " + path);
    }
    return trash_detail::remove_tree_at(parent.get(), parts->name, top);
}

Status set_mode_no_follow(const std::string& path, mode_t mode) {
    const auto parts = trash_detail::split(path);
    if (!parts) {
        return Error{EINVAL, "chmod: refusing " + path};
    }
    UniqueFd parent = open_folder_no_follow(parts->parent, O_PATH);
    if (parent.get() < 0) {
        return Error::from_errno("open " + parts->parent);
    }
    // O_PATH together with O_NOFOLLOW opens a link itself instead of failing, hence the separate
    // S_ISLNK test below. It also needs no read right on the item.
    UniqueFd fd(openat(parent.get(), parts->name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
        return Error::from_errno("open " + path);
    }
    struct stat st {};
    if (fstat(fd.get(), &st) != 0) {
        return Error::from_errno("fstat " + path);
    }
    if (S_ISLNK(st.st_mode)) {
        return Error{ELOOP, "chmod: " + path + " is a symbolic link"};
    }
    // An O_PATH descriptor takes no fchmod; its /proc name reaches the same inode, never a
    // link's target.
    const std::string self = "/proc/self/fd/" + std::to_string(fd.get());
    if (chmod(self.c_str(), mode) != 0) {
        return Error::from_errno("chmod " + path);
    }
    return Ok{};
}

Status remove_empty_directory(const std::string& path) {
    const auto parts = trash_detail::split(path);
    if (!parts) {
        return Error{EINVAL, "rmdir: refusing " + path};
    }
    UniqueFd parent = open_folder_no_follow(parts->parent, O_PATH);
    // AT_REMOVEDIR makes the kernel refuse a folder with entries, a file or a link, so no check is
    // needed beforehand.
    if (parent.get() < 0 || unlinkat(parent.get(), parts->name.c_str(), AT_REMOVEDIR) != 0) {
        return Error::from_errno("rmdir " + path);
    }
    return Ok{};
}

} // namespace cv::removal
