/*
 * Deletes files, empty folders and whole trees, and changes modes, by working from an open parent
 * folder and a name instead of a full path. The public functions split the path, open the parent
 * without following links and act on the name inside it. remove_tree records what the item is and
 * passes that on to remove_tree_at, which checks it again and empties folders from the inside out.
 * Once inside a tree, a failure doesn't stop the walk; the first one is returned at the end.
 */
#include "platform/trash/remove.h"

#include "platform/base/no_follow.h"
#include "platform/trash/detail.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace cv::trash_detail {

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
        // An item directly under the root needs its own case: for "/b" the slash is at 0 and the
        // text before it is empty, but the parent is "/".
        out = {slash == 0 ? "/" : p.substr(0, slash), p.substr(slash + 1)};
    }
    if (out.name == "." || out.name == "..") {
        return std::nullopt;
    }
    return out;
}

} // namespace cv::trash_detail

namespace cv::removal {
namespace {

// Opens name inside parent as a folder, refusing a link and anything that is not the folder
// that was looked at (st) a moment ago.
int open_folder(int parent, const char* name, const struct stat& st) {
    const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    struct stat now {};
    // O_NOFOLLOW refuses a link but not a different folder moved into place, which only the device
    // and inode reveal.
    if (fstat(fd, &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
        close(fd);
        // Set after close, which could otherwise overwrite the errno the caller reports.
        errno = ESTALE;
        return -1;
    }
    return fd;
}

} // namespace

} // namespace cv::removal

namespace cv::trash_detail {

Status remove_tree_at(int parent, const std::string& item, const struct stat& top,
                      const std::function<bool(const struct stat&)>& may_remove,
                      const RemoveFile& remove_file) {
    using removal::open_folder;
    struct stat now {};
    if (fstatat(parent, item.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
        return Error::from_errno("lstat " + item);
    }
    // top is what the caller saw earlier; another item under the same name must not be removed in
    // its place.
    if (now.st_dev != top.st_dev || now.st_ino != top.st_ino) {
        return Error{ESTALE, "remove: " + item + " was replaced"};
    }
    // A refusal here ends the call before anything is touched; further down it only keeps the
    // entry concerned.
    if (!may_remove(now)) {
        return Error{EBUSY, "remove: " + item + " changed"};
    }
    if (!S_ISDIR(now.st_mode)) {
        if (remove_file) {
            return remove_file(parent, item.c_str(), now);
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
    // Keeps the first failure alone. It reads errno, so it has to follow the failing call
    // directly, and refusals made by this function's own rules set errno beforehand.
    const auto note = [&](const std::string& what) {
        if (!first) {
            first = Error::from_errno(what + " in " + item);
        }
    };
    // Depth first without recursion: each level keeps its open folder and its name in the
    // level above, so a deep tree costs descriptors (and fails cleanly), never the stack.
    struct Level {
        UniqueDir dir;
        std::string name;
    };
    std::vector<Level> stack;
    {
        const int fd = open_folder(parent, item.c_str(), now);
        // On success fdopendir takes over fd, so fd is closed by hand only when that call fails.
        DIR* d = fd < 0 ? nullptr : fdopendir(fd);
        if (d == nullptr) {
            if (fd >= 0) {
                close(fd);
            }
            note("open");
            return *first;
        }
        stack.push_back(Level{UniqueDir(d), item});
    }
    while (!stack.empty()) {
        Level& level = stack.back();
        const int dfd = dirfd(level.dir.get());
        // readdir returns null both at the end and on an error; clearing errno first tells them
        // apart.
        errno = 0;
        const dirent* entry = readdir(level.dir.get());
        if (entry == nullptr) {
            if (errno != 0) {
                note("readdir");
            }
            // The name is moved out before pop_back destroys its level, and the pop comes before
            // the rmdir so that the top of the stack is the folder above. With "b" inside "a", "b"
            // is removed through a's descriptor, then "a" through parent. A folder that still
            // holds kept entries fails here and stays.
            const std::string name = std::move(level.name);
            stack.pop_back();
            const int up = stack.empty() ? parent : dirfd(stack.back().dir.get());
            if (unlinkat(up, name.c_str(), AT_REMOVEDIR) != 0) {
                note("rmdir " + name);
            }
            continue;
        }
        const char* name = entry->d_name;
        // Skips only "." and ".."; names such as ".x" or "..x" are ordinary entries.
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
            continue;
        }
        struct stat st {};
        // A link is reported as itself and not as its target, so a link to a folder is unlinked
        // below, never entered.
        if (fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            note(std::string("lstat ") + name);
            continue;
        }
        if (!may_remove(st)) {
            errno = EBUSY;
            note(std::string("kept ") + name);
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            if (remove_file) {
                // remove_file returns its own error, so this is stored directly instead of being
                // built from errno by note.
                if (Status removed = remove_file(dfd, name, st); !removed && !first) {
                    first = removed.error();
                }
            } else if (unlinkat(dfd, name, 0) != 0) {
                note(std::string("unlink ") + name);
            }
            continue;
        }
        if (st.st_dev != now.st_dev) {
            errno = EXDEV;
            note(std::string("other file system at ") + name);
            continue;
        }
        const int fd = open_folder(dfd, name, st);
        DIR* d = fd < 0 ? nullptr : fdopendir(fd);
        if (d == nullptr) {
            if (fd >= 0) {
                close(fd);
            }
            note(std::string("open ") + name);
            continue;
        }
        // push_back may move the levels, so the reference level is dead from here on and the loop
        // takes a new one. name points into the directory's read buffer; Level keeps a copy.
        stack.push_back(Level{UniqueDir(d), name});
    }
    if (first) {
        return *first;
    }
    return Ok{};
}

} // namespace cv::trash_detail

namespace cv::removal {

Status remove_tree(const std::string& path) {
    const auto parts = trash_detail::split(path);
    if (!parts) {
        return Error{EINVAL, "remove: refusing " + path};
    }
    // The descriptor serves only as a fixed starting point for the calls by name, for which O_PATH
    // is enough.
    UniqueFd parent = open_folder_no_follow(parts->parent, O_PATH);
    if (parent.get() < 0) {
        return Error::from_errno("open " + parts->parent);
    }
    struct stat top {};
    if (fstatat(parent.get(), parts->name.c_str(), &top, AT_SYMLINK_NOFOLLOW) != 0) {
        return Error::from_errno("lstat " + path);
    }
    return trash_detail::remove_tree_at(parent.get(), parts->name, top,
                                        [](const struct stat&) { return true; });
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
    // O_PATH with O_NOFOLLOW opens a link itself instead of failing, which is why the link test
    // below is needed.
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
    // AT_REMOVEDIR fails on a folder that isn't empty and on anything that isn't a folder, so no
    // contents can be lost. If the open failed, the unlink is skipped and errno still tells why.
    if (parent.get() < 0 || unlinkat(parent.get(), parts->name.c_str(), AT_REMOVEDIR) != 0) {
        return Error::from_errno("rmdir " + path);
    }
    return Ok{};
}

} // namespace cv::removal
