#include "platform/trash/trash.h"

#include "platform/base/no_follow.h"
#include "platform/fs/fs.h"
#include "platform/trash/detail.h"
#include "platform/trash/remove.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace cv::trash {
namespace {

std::function<void(const std::string&)>& testing_hook() {
    static std::function<void(const std::string&)> hook;
    return hook;
}

constexpr std::size_t kNameMax = 255;
constexpr unsigned kMaxCopyDepth = 1024;

// "Foo.txt" as the n-th of its name: "Foo 2.txt"; a leading dot is no extension.
std::string numbered(const std::string& name, unsigned n) {
    if (n == 1) {
        return name;
    }
    const std::size_t dot = name.rfind('.');
    std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    const std::string ext = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
    const std::string suffix = " " + std::to_string(n) + ext;
    if (stem.size() + suffix.size() > kNameMax) {
        // Shorten the stem on a UTF-8 boundary.
        std::size_t keep = kNameMax > suffix.size() ? kNameMax - suffix.size() : 0;
        while (keep > 0 && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80) {
            --keep;
        }
        stem.resize(keep);
    }
    return stem + suffix;
}

// rename without replacing anything: EEXIST when the name is taken.
int rename_no_replace(int from_dir, const char* from, int to_dir, const char* to) {
    if (renameat2(from_dir, from, to_dir, to, RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return -1;
    }
    // A file system without the flag: check first, accepting the tiny race there.
    struct stat st {};
    if (fstatat(to_dir, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    return renameat(from_dir, from, to_dir, to);
}

// Gives the item in from_dir its first free numbered name in trash_dir.
Result<std::string> rename_into(int from_dir, const std::string& from, int trash_dir,
                                const std::string& name) {
    for (unsigned n = 1; n < 100000; ++n) {
        const std::string candidate = numbered(name, n);
        if (rename_no_replace(from_dir, from.c_str(), trash_dir, candidate.c_str()) == 0) {
            return candidate;
        }
        if (errno != EEXIST && errno != ENOTEMPTY) {
            return Error::from_errno("rename " + from);
        }
    }
    return Error{EEXIST, "no free name in the Trash for " + name};
}

class Copier {
    // What was copied of one original entry: its change time then, where its copy lies below
    // the copy's top, and (for a file) the copy's identity.
    struct Copied {
        struct timespec ctime;
        std::string rel;
        dev_t copy_dev;
        ino_t copy_ino;
    };

public:
    explicit Copier(dev_t device) : device_(device) {}

    // Copies src_dir/name to dst_dir/dst_name, links as links, verifying every file; rel is
    // where dst_name lies below the copy's top ("" for the top itself).
    Status copy(int src_dir, const char* name, int dst_dir, const char* dst_name,
                const std::string& rel, unsigned depth) {
        if (depth > kMaxCopyDepth) {
            return Error{ELOOP, "too deep"};
        }
        struct stat st {};
        if (fstatat(src_dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            return Error::from_errno(std::string("lstat ") + name);
        }
        if (st.st_dev != device_) {
            return Error{EXDEV, std::string("another file system inside the item at ") + name};
        }
        copied_[st.st_ino] = Copied{st.st_ctim, rel, 0, 0};
        if (S_ISLNK(st.st_mode)) {
            std::array<char, 4096> target{};
            const ssize_t n = readlinkat(src_dir, name, target.data(), target.size());
            if (n < 0 || static_cast<std::size_t>(n) >= target.size()) {
                return Error::from_errno(std::string("readlink ") + name);
            }
            target[static_cast<std::size_t>(n)] = '\0';
            if (symlinkat(target.data(), dst_dir, dst_name) != 0) {
                return Error::from_errno(std::string("symlink ") + name);
            }
            return Ok{};
        }
        if (S_ISREG(st.st_mode)) {
            return copy_file(src_dir, name, st, dst_dir, dst_name, copied_[st.st_ino]);
        }
        if (S_ISDIR(st.st_mode)) {
            return copy_folder(src_dir, name, st, dst_dir, dst_name, rel, depth);
        }
        // Sockets, devices and pipes cannot be copied and checked: the item stays where it is.
        return Error{ENOTSUP, std::string("cannot copy special file ") + name};
    }

    // YES for an entry that was copied and has not changed since (a file's change time moves
    // with every write, rename into it or mode change); a folder counts by itself, its entries
    // are judged one by one.
    bool was_copied(const struct stat& st) const {
        const auto it = copied_.find(st.st_ino);
        if (st.st_dev != device_ || it == copied_.end()) {
            return false;
        }
        const struct timespec& then = it->second.ctime;
        return S_ISDIR(st.st_mode) ||
               (then.tv_sec == st.st_ctim.tv_sec && then.tv_nsec == st.st_ctim.tv_nsec);
    }

    // YES for an entry that was copied, whatever happened to it since.
    bool was_seen(const struct stat& st) const {
        return st.st_dev == device_ && copied_.count(st.st_ino) != 0;
    }

    // Removes an original file only once it is known to hold what its copy holds, with no write
    // able to land between that check and the unlink. A write lease is granted only while no one
    // else has the file open, and while it is held every other open waits; under it the bytes
    // are compared with the copy (timestamps move in clock ticks, so a write just after the copy
    // can leave them as they were). A file open elsewhere stays where it is.
    Status remove_unwritten(int dir, const char* name, const struct stat& looked, int trash_dir,
                            const std::string& copy_top, const std::string& original) const {
        if (S_ISLNK(looked.st_mode)) {
            // A link holds no data that a write could change.
            return unlinkat(dir, name, 0) == 0 ? Status(Ok{})
                                               : Error::from_errno(std::string("unlink ") + name);
        }
        const auto it = copied_.find(looked.st_ino);
        if (looked.st_dev != device_ || it == copied_.end() || it->second.copy_ino == 0) {
            return Error{EBUSY, std::string("not what was copied: ") + name};
        }
        UniqueFd fd(openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!fd.valid()) {
            return Error::from_errno(std::string("open ") + name);
        }
        // A lease break signals its holder; SIGURG is ignored unless a handler is set, where the
        // default SIGIO would end the process.
        if (fcntl(fd.get(), F_SETSIG, SIGURG) != 0 || fcntl(fd.get(), F_SETLEASE, F_WRLCK) != 0) {
            return Error{EBUSY, std::string("open elsewhere, so a write could still land; left "
                                            "where it was: ") +
                                    name};
        }
        struct Release {
            int fd;
            ~Release() { (void)fcntl(fd, F_SETLEASE, F_UNLCK); }
        } release{fd.get()};
        struct stat now {};
        if (fstat(fd.get(), &now) != 0 || now.st_ino != looked.st_ino ||
            now.st_dev != looked.st_dev) {
            return Error{EBUSY, std::string("replaced: ") + name};
        }
        const std::string copy_path =
            it->second.rel.empty() ? copy_top : copy_top + "/" + it->second.rel;
        UniqueFd copy(openat(trash_dir, copy_path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        struct stat copy_st {};
        if (!copy.valid() || fstat(copy.get(), &copy_st) != 0 ||
            copy_st.st_ino != it->second.copy_ino || copy_st.st_dev != it->second.copy_dev) {
            return Error{EBUSY, std::string("its copy is gone: ") + name};
        }
        if (Status same = compare(fd.get(), copy.get(), name); !same) {
            return Error{EBUSY, std::string("written since it was copied: ") + name};
        }
        if (const auto& hook = testing_hook()) {
            hook(original);
        }
        if (unlinkat(dir, name, 0) != 0) {
            return Error::from_errno(std::string("unlink ") + name);
        }
        return Ok{};
    }

private:
    static void keep_owner_and_times(int fd, const struct stat& st) {
        if (geteuid() == 0) {
            (void)fchown(fd, st.st_uid, st.st_gid);
        }
        (void)fchmod(fd, st.st_mode & 07777);
        const std::array<struct timespec, 2> times{st.st_atim, st.st_mtim};
        (void)futimens(fd, times.data());
    }

    Status copy_file(int src_dir, const char* name, const struct stat& st, int dst_dir,
                     const char* dst_name, Copied& record) {
        UniqueFd in(openat(src_dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (in.get() < 0) {
            return Error::from_errno(std::string("open ") + name);
        }
        UniqueFd out(
            openat(dst_dir, dst_name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (out.get() < 0) {
            return Error::from_errno(std::string("create ") + dst_name);
        }
        std::array<char, 1 << 16> buf{};
        std::uint64_t copied = 0;
        for (;;) {
            const ssize_t n = read(in.get(), buf.data(), buf.size());
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                return Error::from_errno(std::string("read ") + name);
            }
            if (n == 0) {
                break;
            }
            std::size_t done = 0;
            while (done < static_cast<std::size_t>(n)) {
                const ssize_t w =
                    write(out.get(), buf.data() + done, static_cast<std::size_t>(n) - done);
                if (w < 0 && errno == EINTR) {
                    continue;
                }
                if (w <= 0) {
                    return Error::from_errno(std::string("write ") + dst_name);
                }
                done += static_cast<std::size_t>(w);
            }
            copied += static_cast<std::uint64_t>(n);
        }
        if (copied != static_cast<std::uint64_t>(st.st_size)) {
            return Error{EIO, std::string("changed while copying: ") + name};
        }
        if (fsync(out.get()) != 0) {
            return Error::from_errno(std::string("fsync ") + dst_name);
        }
        if (Status same = compare(in.get(), out.get(), name); !same) {
            return same;
        }
        keep_owner_and_times(out.get(), st);
        struct stat made {};
        if (fstat(out.get(), &made) != 0) {
            return Error::from_errno(std::string("fstat ") + dst_name);
        }
        record.copy_dev = made.st_dev;
        record.copy_ino = made.st_ino;
        return Ok{};
    }

    // Reads both files again from the start: the copy counts only when every byte matches.
    static Status compare(int a, int b, const char* name) {
        std::array<char, 1 << 15> x{};
        std::array<char, 1 << 15> y{};
        off_t off = 0;
        for (;;) {
            const ssize_t n = pread(a, x.data(), x.size(), off);
            const ssize_t m = pread(b, y.data(), y.size(), off);
            if (n < 0 || m < 0 || n != m) {
                return Error{EIO, std::string("copy differs: ") + name};
            }
            if (n == 0) {
                return Ok{};
            }
            if (std::char_traits<char>::compare(x.data(), y.data(), static_cast<std::size_t>(n)) !=
                0) {
                return Error{EIO, std::string("copy differs: ") + name};
            }
            off += n;
        }
    }

    Status copy_folder(int src_dir, const char* name, const struct stat& st, int dst_dir,
                       const char* dst_name, const std::string& rel, unsigned depth) {
        const int sfd = openat(src_dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sfd < 0) {
            return Error::from_errno(std::string("open ") + name);
        }
        UniqueDir dir(fdopendir(sfd));
        if (!dir) {
            close(sfd);
            return Error::from_errno(std::string("open ") + name);
        }
        if (mkdirat(dst_dir, dst_name, 0700) != 0) {
            return Error::from_errno(std::string("mkdir ") + dst_name);
        }
        UniqueFd dfd(openat(dst_dir, dst_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (dfd.get() < 0) {
            return Error::from_errno(std::string("open ") + dst_name);
        }
        for (;;) {
            errno = 0;
            const dirent* entry = readdir(dir.get());
            if (entry == nullptr) {
                if (errno != 0) {
                    return Error::from_errno(std::string("readdir ") + name);
                }
                break;
            }
            const char* child = entry->d_name;
            if (child[0] == '.' && (child[1] == '\0' || (child[1] == '.' && child[2] == '\0'))) {
                continue;
            }
            const std::string child_rel = rel.empty() ? child : rel + "/" + child;
            if (Status s = copy(dirfd(dir.get()), child, dfd.get(), child, child_rel, depth + 1);
                !s) {
                return s;
            }
        }
        if (fsync(dfd.get()) != 0) {
            return Error::from_errno(std::string("fsync ") + dst_name);
        }
        keep_owner_and_times(dfd.get(), st);
        return Ok{};
    }

    dev_t device_;
    std::unordered_map<ino_t, Copied> copied_;
};

std::string hidden_name(const char* role) {
    std::random_device rd;
    char buf[48];
    std::snprintf(buf, sizeof buf, ".clearvane-%s-%08x%08x", role, rd(), rd());
    return buf;
}

} // namespace

std::string trash_folder() {
    const std::string home = fs::home_directory();
    return home == "/" ? "/.Trash" : home + "/.Trash";
}

Result<std::string> move_to_trash(const std::string& path) {
    const auto parts = trash_detail::split(path);
    if (!parts) {
        return Error{EINVAL, "trash: no single item named by " + path};
    }
    // The folder is reached without following any link, and everything below is done relative
    // to it, so a parent swapped for a link meanwhile cannot redirect the move or the removal.
    UniqueFd from = open_folder_no_follow(parts->parent, O_PATH);
    if (from.get() < 0) {
        return Error::from_errno("open " + parts->parent);
    }
    struct stat item {};
    if (fstatat(from.get(), parts->name.c_str(), &item, AT_SYMLINK_NOFOLLOW) != 0) {
        return Error::from_errno("lstat " + path);
    }
    const std::string folder = trash_folder();
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return Error::from_errno("mkdir " + folder);
    }
    UniqueFd trash(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (trash.get() < 0) {
        return Error::from_errno("open " + folder);
    }

    auto moved = rename_into(from.get(), parts->name, trash.get(), parts->name);
    if (moved) {
        return folder + "/" + *moved;
    }
    if (moved.error().code != EXDEV) {
        return moved.error();
    }

    // Another file system: copy under a hidden name, verify it, then move the original aside in
    // its own folder (whoever opens it by its path from then on gets a new file there, which
    // stays), name the copy, and remove the original only where it still holds what was copied.
    const std::string incoming = hidden_name("incoming");
    const auto discard = [&](const std::string& name) {
        struct stat st {};
        if (fstatat(trash.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            (void)trash_detail::remove_tree_at(trash.get(), name, st,
                                               [](const struct stat&) { return true; });
        }
    };
    Copier copier(item.st_dev);
    if (Status copied =
            copier.copy(from.get(), parts->name.c_str(), trash.get(), incoming.c_str(), "", 0);
        !copied) {
        discard(incoming);
        return copied.error();
    }
    if (!copier.was_copied(item)) {
        // The item was replaced or changed between the first look and the copy.
        discard(incoming);
        return Error{ESTALE, "trash: " + path + " changed while it was copied"};
    }
    const std::string aside = hidden_name("outgoing");
    if (rename_no_replace(from.get(), parts->name.c_str(), from.get(), aside.c_str()) != 0) {
        const Error error = Error::from_errno("rename " + path);
        discard(incoming);
        return error;
    }
    // What stays of the original goes back under its name; when something new took the name
    // meanwhile, the original stays beside it under the hidden name, and the answer says so.
    const auto put_back = [&](const Error& why) -> Error {
        if (rename_no_replace(from.get(), aside.c_str(), from.get(), parts->name.c_str()) != 0) {
            return Error{why.code, why.message + "; the original is kept as " + parts->parent +
                                       "/" + aside + " because " + path + " exists again"};
        }
        return why;
    };
    auto named = rename_into(trash.get(), incoming, trash.get(), parts->name);
    if (!named) {
        discard(incoming);
        return put_back(named.error());
    }
    if (Status removed = trash_detail::remove_tree_at(
            from.get(), aside, item,
            [&](const struct stat& st) {
                // Folders count by themselves; each file is judged by its bytes as it goes.
                return S_ISDIR(st.st_mode) ? copier.was_copied(st) : copier.was_seen(st);
            },
            [&](int dir, const char* name, const struct stat& st) {
                return copier.remove_unwritten(dir, name, st, trash.get(), *named, path);
            });
        !removed) {
        // A single file left where it was needs no copy; of a folder, the copy is whole and what
        // could not go stays: the item is then in both places, never in neither.
        if (!S_ISDIR(item.st_mode)) {
            discard(*named);
        }
        return put_back(removed.error());
    }
    return folder + "/" + *named;
}

namespace testing {

void set_before_unlink(std::function<void(const std::string& path)> hook) {
    testing_hook() = std::move(hook);
}

} // namespace testing

} // namespace cv::trash
