#include "platform/trash/trash.h"

#include "platform/base/no_follow.h"
#include "platform/fs/fs.h"
#include "platform/trash/detail.h"
#include "platform/trash/remove.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <random>
#include <set>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>

namespace cv::trash {
namespace {

std::function<void(const std::string&)>& testing_hook() {
    static std::function<void(const std::string&)> hook;
    return hook;
}

constexpr std::size_t kNameMax = 255;
constexpr std::string_view kIncoming = ".clearvane-incoming-";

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

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string hidden_name(const char* role) {
    std::random_device rd;
    char buf[48];
    (void)std::snprintf(buf, sizeof buf, ".clearvane-%s-%08x%08x", role, rd(), rd());
    return buf;
}

// A write lease on an open file: granted only while no one else has the file open, and while it
// is held every other open of the file waits for it.
class WriteLease {
public:
    explicit WriteLease(int fd) : fd_(fd) {}
    WriteLease(const WriteLease&) = delete;
    WriteLease& operator=(const WriteLease&) = delete;
    ~WriteLease() { release(); }

    // A lease break signals its holder; SIGURG is ignored unless a handler is set, where the
    // default SIGIO would end the process.
    bool take() {
        held_ = fcntl(fd_, F_SETSIG, SIGURG) == 0 && fcntl(fd_, F_SETLEASE, F_WRLCK) == 0;
        return held_;
    }
    // Whether an open began while the lease was held: it waits, and gets the file as it is when
    // the lease goes.
    bool broken() const { return fcntl(fd_, F_GETLEASE) != F_WRLCK; }
    void release() {
        if (held_) {
            (void)fcntl(fd_, F_SETLEASE, F_UNLCK);
            held_ = false;
        }
    }

private:
    int fd_;
    bool held_ = false;
};

class Copier {
    // What was copied of one original entry: its change time then and its copy's identity.
    struct Copied {
        struct timespec ctime;
        dev_t copy_dev = 0;
        ino_t copy_ino = 0;
    };

public:
    explicit Copier(dev_t device) : device_(device), buffer_(1 << 16) {}

    // Copies src_dir/name to dst_dir/dst_name, links as links, verifying every file. Folders
    // are copied depth first without recursion, each relative to its own open folder, so the
    // depth of a tree costs neither stack nor a path that the system would have to read whole.
    Status copy(int src_dir, const char* name, int dst_dir, const char* dst_name) {
        struct stat st {};
        if (fstatat(src_dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            return Error::from_errno(std::string("lstat ") + name);
        }
        if (!S_ISDIR(st.st_mode)) {
            return copy_entry(src_dir, name, st, dst_dir, dst_name);
        }
        trash_detail::FolderStack from;
        trash_detail::FolderStack to;
        std::vector<struct stat> originals; // of each level, for its copy's owner, mode, times
        if (Status entered = enter_folder(src_dir, name, st, dst_dir, dst_name, from, to);
            !entered) {
            return entered;
        }
        originals.push_back(st);
        while (!from.empty()) {
            const char* child = from.next_entry();
            if (child == nullptr) {
                const std::string done = from.name();
                UniqueFd made;
                const Status up_to = to.leave(&made);
                const Status up_from = from.leave();
                if (!up_to || !up_from) {
                    return Error{ESTALE, "moved while it was copied: " + done};
                }
                // Its entries are made: the folder's own times and mode can be set now.
                if (fsync(made.get()) != 0) {
                    return Error::from_errno("fsync " + done);
                }
                keep_owner_and_times(made.get(), originals.back());
                originals.pop_back();
                continue;
            }
            struct stat entry {};
            if (fstatat(from.fd(), child, &entry, AT_SYMLINK_NOFOLLOW) != 0) {
                return Error::from_errno(std::string("lstat ") + child);
            }
            if (!S_ISDIR(entry.st_mode)) {
                if (Status copied = copy_entry(from.fd(), child, entry, to.fd(), child); !copied) {
                    return copied;
                }
                continue;
            }
            if (Status entered = enter_folder(from.fd(), child, entry, to.fd(), child, from, to);
                !entered) {
                return entered;
            }
            originals.push_back(entry);
        }
        return Ok{};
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

    // YES when copy is the copy that was made of original.
    bool is_copy_of(const struct stat& original, const struct stat& copy) const {
        const auto it = copied_.find(original.st_ino);
        return original.st_dev == device_ && it != copied_.end() && it->second.copy_ino != 0 &&
               it->second.copy_dev == copy.st_dev && it->second.copy_ino == copy.st_ino;
    }

    // Removes an original file only once it is known to hold what its copy (copy_dir/copy_name)
    // holds, with no write able to land that is not on the disk afterwards. Under a write lease
    // (granted only while no one else has the file open; while it is held every other open waits)
    // the bytes are compared with the copy, since timestamps move in clock ticks. An open that
    // found the file by a name it holds (a working folder inside the item, say) before the name
    // went waits on the lease and then gets the file: so the file first loses its name for a
    // hidden one in the same folder, and is unlinked only when, the lease let go and taken
    // again, no one has it open and its bytes are still the copy's. Otherwise it gets its name
    // back and stays where it was, with what was written to it.
    Status remove_unwritten(int dir, const char* name, const struct stat& looked, int copy_dir,
                            const char* copy_name, const std::string& original) {
        if (S_ISLNK(looked.st_mode)) {
            // A link holds no data that a write could change.
            return unlinkat(dir, name, 0) == 0 ? Status(Ok{})
                                               : Error::from_errno(std::string("unlink ") + name);
        }
        const auto it = copied_.find(looked.st_ino);
        if (looked.st_dev != device_ || it == copied_.end() || it->second.copy_ino == 0) {
            return Error{EBUSY, std::string("not what was copied: ") + name};
        }
        const auto kept = [&](const std::string& why) {
            return Error{EBUSY, why + "; left where it was: " + name};
        };
        UniqueFd fd(openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!fd.valid()) {
            return Error::from_errno(std::string("open ") + name);
        }
        WriteLease lease(fd.get());
        if (!lease.take()) {
            return kept(errno == EAGAIN ? "open elsewhere, so a write could still land"
                                        : std::string("cannot be held still to be removed (") +
                                              std::strerror(errno) + ")");
        }
        struct stat now {};
        if (fstat(fd.get(), &now) != 0 || !same_file(now, looked)) {
            return Error{EBUSY, std::string("replaced: ") + name};
        }
        if (copy_dir < 0) {
            return kept("its copy can no longer be reached");
        }
        UniqueFd copy(openat(copy_dir, copy_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!copy.valid()) {
            return kept(errno == ENOENT ? std::string("its copy is gone")
                                        : std::string("its copy cannot be opened (") +
                                              std::strerror(errno) + ")");
        }
        struct stat copy_st {};
        if (fstat(copy.get(), &copy_st) != 0 || copy_st.st_ino != it->second.copy_ino ||
            copy_st.st_dev != it->second.copy_dev) {
            return kept("its copy was replaced");
        }
        if (Status same = compare(fd.get(), copy.get(), name); !same) {
            return kept("written since it was copied");
        }
        if (const auto& hook = testing_hook()) {
            hook(original);
        }
        const std::string gone = hidden_name("removing");
        if (rename_no_replace(dir, name, dir, gone.c_str()) != 0) {
            return Error::from_errno(std::string("rename ") + name);
        }
        const auto put_back = [&](const std::string& why) {
            if (rename_no_replace(dir, gone.c_str(), dir, name) != 0) {
                return kept(why + "; it is kept as " + gone + " because " + name + " exists again");
            }
            return kept(why);
        };
        const std::string opened = "opened while it was being moved, so a write could still land";
        if (lease.broken()) {
            return put_back(opened);
        }
        // Whoever began to open it before its name went gets it now, still named.
        lease.release();
        if (!lease.take()) {
            return put_back(opened);
        }
        if (Status same = compare(fd.get(), copy.get(), name); !same) {
            return put_back("written while it was being moved");
        }
        struct stat hidden {};
        if (fstatat(dir, gone.c_str(), &hidden, AT_SYMLINK_NOFOLLOW) != 0 ||
            !same_file(hidden, looked)) {
            return Error{EBUSY, std::string("replaced while it was being moved: ") + name};
        }
        if (unlinkat(dir, gone.c_str(), 0) != 0) {
            const Error error = Error::from_errno(std::string("unlink ") + name);
            (void)put_back(error.message);
            return error;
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

    // Opens the folder src_dir/name (st) and makes its copy dst_dir/dst_name; both become the
    // deepest levels of from and to.
    Status enter_folder(int src_dir, const char* name, const struct stat& st, int dst_dir,
                        const char* dst_name, trash_detail::FolderStack& from,
                        trash_detail::FolderStack& to) {
        if (st.st_dev != device_) {
            return Error{EXDEV, std::string("another file system inside the item at ") + name};
        }
        Copied& record = copied_[st.st_ino];
        record = Copied{st.st_ctim};
        UniqueFd in(openat(src_dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!in.valid()) {
            return Error::from_errno(std::string("open ") + name);
        }
        struct stat now {};
        if (fstat(in.get(), &now) != 0 || !same_file(now, st)) {
            return Error{ESTALE, std::string("replaced while it was copied: ") + name};
        }
        if (mkdirat(dst_dir, dst_name, 0700) != 0) {
            return Error::from_errno(std::string("mkdir ") + dst_name);
        }
        UniqueFd out(openat(dst_dir, dst_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat made {};
        if (!out.valid() || fstat(out.get(), &made) != 0) {
            return Error::from_errno(std::string("open ") + dst_name);
        }
        record.copy_dev = made.st_dev;
        record.copy_ino = made.st_ino;
        if (Status listed = from.enter(std::move(in), now, name, true); !listed) {
            return listed;
        }
        return to.enter(std::move(out), made, dst_name, false);
    }

    // A link, a file or something that cannot be copied.
    Status copy_entry(int src_dir, const char* name, const struct stat& st, int dst_dir,
                      const char* dst_name) {
        if (st.st_dev != device_) {
            return Error{EXDEV, std::string("another file system inside the item at ") + name};
        }
        Copied& record = copied_[st.st_ino];
        record = Copied{st.st_ctim};
        if (S_ISLNK(st.st_mode)) {
            const ssize_t n = readlinkat(src_dir, name, buffer_.data(), buffer_.size());
            if (n < 0 || static_cast<std::size_t>(n) >= buffer_.size()) {
                return Error::from_errno(std::string("readlink ") + name);
            }
            buffer_[static_cast<std::size_t>(n)] = '\0';
            if (symlinkat(buffer_.data(), dst_dir, dst_name) != 0) {
                return Error::from_errno(std::string("symlink ") + name);
            }
            return Ok{};
        }
        if (S_ISREG(st.st_mode)) {
            return copy_file(src_dir, name, st, dst_dir, dst_name, record);
        }
        // Sockets, devices and pipes cannot be copied and checked: the item stays where it is.
        return Error{ENOTSUP, std::string("cannot copy special file ") + name};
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
        std::uint64_t copied = 0;
        for (;;) {
            const ssize_t n = read(in.get(), buffer_.data(), buffer_.size());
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
                    write(out.get(), buffer_.data() + done, static_cast<std::size_t>(n) - done);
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
    Status compare(int a, int b, const char* name) {
        const std::size_t half = buffer_.size() / 2;
        char* x = buffer_.data();
        char* y = buffer_.data() + half;
        off_t off = 0;
        for (;;) {
            const ssize_t n = pread(a, x, half, off);
            const ssize_t m = pread(b, y, half, off);
            if (n < 0 || m < 0 || n != m) {
                return Error{EIO, std::string("copy differs: ") + name};
            }
            if (n == 0) {
                return Ok{};
            }
            if (std::char_traits<char>::compare(x, y, static_cast<std::size_t>(n)) != 0) {
                return Error{EIO, std::string("copy differs: ") + name};
            }
            off += n;
        }
    }

    dev_t device_;
    std::unordered_map<ino_t, Copied> copied_;
    std::vector<char> buffer_; // on the heap: a move may run on a thread with a small stack
};

// A move across file systems copies into the Trash under a hidden incoming name and holds a
// shared lock on the Trash folder while that name exists; one that was stopped on the way (a
// crash, a kill) leaves its incoming copy behind, and its lock goes with it. Such a copy is only
// ever a part of an item that is still whole where it was: the original is moved aside only
// once its copy has its final name.
UniqueFd hold_incoming(int trash) {
    UniqueFd lock(openat(trash, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    while (lock.valid() && flock(lock.get(), LOCK_SH) != 0 && errno == EINTR) {
    }
    return lock;
}

bool is_incoming(std::string_view name) {
    if (name.size() != kIncoming.size() + 16 || name.substr(0, kIncoming.size()) != kIncoming) {
        return false;
    }
    for (const char c : name.substr(kIncoming.size())) {
        if ((c < '0' || c > '9') && (c < 'a' || c > 'f')) {
            return false;
        }
    }
    return true;
}

// The first move of each run removes the incoming copies that interrupted moves left in this
// Trash, once no move is copying into it (so none of them is still being made); while one is,
// the next move tries again. Nothing but those hidden names is touched, and no original.
void remove_interrupted_copies(int trash) {
    static std::mutex mutex;
    static std::set<std::pair<dev_t, ino_t>> cleaned;
    struct stat st {};
    if (fstat(trash, &st) != 0) {
        return;
    }
    const std::pair<dev_t, ino_t> key{st.st_dev, st.st_ino};
    {
        const std::lock_guard lock(mutex);
        if (cleaned.count(key) != 0) {
            return;
        }
    }
    UniqueFd lock(openat(trash, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!lock.valid() || flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        return;
    }
    std::vector<std::string> leftovers;
    {
        UniqueFd listing(openat(trash, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        UniqueDir dir(listing.valid() ? fdopendir(listing.get()) : nullptr);
        if (!dir) {
            return;
        }
        (void)listing.release();
        while (const dirent* entry = readdir(dir.get())) {
            if (is_incoming(entry->d_name)) {
                leftovers.emplace_back(entry->d_name);
            }
        }
    }
    for (const std::string& name : leftovers) {
        struct stat left {};
        if (fstatat(trash, name.c_str(), &left, AT_SYMLINK_NOFOLLOW) == 0) {
            trash_detail::TreeRemoval how;
            how.make_writable = true;
            (void)trash_detail::remove_tree_at(trash, name, left, how);
        }
    }
    const std::lock_guard done(mutex);
    cleaned.insert(key);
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
    remove_interrupted_copies(trash.get());

    auto moved = rename_into(from.get(), parts->name, trash.get(), parts->name);
    if (moved) {
        return folder + "/" + *moved;
    }
    if (moved.error().code != EXDEV) {
        return moved.error();
    }

    // Another file system: copy under a hidden name, verify it, name the copy, then move the
    // original aside in its own folder (whoever opens it by its path from then on gets a new
    // file there, which stays) and remove it only where it still holds what was copied.
    UniqueFd incoming_lock = hold_incoming(trash.get());
    const std::string incoming = hidden_name("incoming");
    // Our own copy, which may carry the originals' modes: made writable to be removed.
    const auto discard = [&](const std::string& name, const struct stat* expected) {
        struct stat st {};
        if (fstatat(trash.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            (expected == nullptr || same_file(st, *expected))) {
            trash_detail::TreeRemoval how;
            how.make_writable = true;
            (void)trash_detail::remove_tree_at(trash.get(), name, st, how);
        }
    };
    Copier copier(item.st_dev);
    if (Status copied = copier.copy(from.get(), parts->name.c_str(), trash.get(), incoming.c_str());
        !copied) {
        discard(incoming, nullptr);
        return copied.error();
    }
    if (!copier.was_copied(item)) {
        // The item was replaced or changed between the first look and the copy.
        discard(incoming, nullptr);
        return Error{ESTALE, "trash: " + path + " changed while it was copied"};
    }
    auto named = rename_into(trash.get(), incoming, trash.get(), parts->name);
    if (!named) {
        discard(incoming, nullptr);
        return named.error();
    }
    incoming_lock.reset();
    struct stat copy_top {};
    if (fstatat(trash.get(), named->c_str(), &copy_top, AT_SYMLINK_NOFOLLOW) != 0 ||
        !copier.is_copy_of(item, copy_top)) {
        return Error{EBUSY, "trash: the copy of " + path + " was replaced in the Trash; " + path +
                                " is left where it was"};
    }
    const std::string aside = hidden_name("outgoing");
    if (rename_no_replace(from.get(), parts->name.c_str(), from.get(), aside.c_str()) != 0) {
        const Error error = Error::from_errno("rename " + path);
        discard(*named, &copy_top);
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
    // The walk of the original is followed in the copy, one open folder at a time, so each file
    // is compared with its copy however deep both lie.
    trash_detail::FolderStack copies;
    if (S_ISDIR(item.st_mode)) {
        UniqueFd top(
            openat(trash.get(), named->c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat now {};
        if (!top.valid() || fstat(top.get(), &now) != 0 || !same_file(now, copy_top)) {
            return put_back(Error{EBUSY, "trash: the copy of " + path + " is gone"});
        }
        (void)copies.enter(std::move(top), now, *named, false);
    }
    trash_detail::TreeRemoval how;
    // Folders count by themselves; each file is judged by its bytes as it goes.
    how.may_remove = [&](const struct stat& st) {
        return S_ISDIR(st.st_mode) ? copier.was_copied(st) : copier.was_seen(st);
    };
    how.remove_file = [&](int dir, const char* name, const struct stat& st) {
        if (copies.empty()) {
            return copier.remove_unwritten(dir, name, st, trash.get(), named->c_str(), path);
        }
        return copier.remove_unwritten(dir, name, st, copies.fd(), name, path);
    };
    how.entered = [&](const char* name, const struct stat& st) -> Status {
        UniqueFd fd(copies.fd() < 0
                        ? -1
                        : openat(copies.fd(), name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat copy {};
        if (!fd.valid() || fstat(fd.get(), &copy) != 0 || !copier.is_copy_of(st, copy)) {
            return Error{EBUSY, std::string("its copy is gone; left where it was: ") + name};
        }
        return copies.enter(std::move(fd), copy, name, false);
    };
    how.left = [&] { (void)copies.leave(); };
    if (Status removed = trash_detail::remove_tree_at(from.get(), aside, item, how); !removed) {
        // A single file left where it was needs no copy; of a folder, the copy is whole and what
        // could not go stays: the item is then in both places, never in neither.
        if (!S_ISDIR(item.st_mode)) {
            discard(*named, &copy_top);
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
