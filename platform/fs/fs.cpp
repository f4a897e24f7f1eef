/*
 * Wraps Linux file system calls and reports their failures through return values. Lookups and
 * listings turn stat and directory records into Attributes and ListedEntry values, while walk goes
 * through a tree on its own stack of levels, each listed whole on entry. Reading, appending and
 * locking open the file first and then judge it by fstat on that descriptor, so the object checked
 * is the object used. Whether a final link is followed differs between functions and matters when
 * choosing one.
 */
#include "platform/fs/fs.h"

#include "platform/base/unique_fd.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <linux/openat2.h>
#include <memory>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace cv::fs {
namespace {

FileType type_of(mode_t mode) {
    if (S_ISREG(mode)) {
        return FileType::Regular;
    }
    if (S_ISDIR(mode)) {
        return FileType::Directory;
    }
    if (S_ISLNK(mode)) {
        return FileType::SymbolicLink;
    }
    return FileType::Other;
}

// The type a folder listing gives an entry; none when the file system leaves it unknown.
std::optional<FileType> type_of_entry(unsigned char d_type) {
    switch (d_type) {
    case DT_REG:
        return FileType::Regular;
    case DT_DIR:
        return FileType::Directory;
    case DT_LNK:
        return FileType::SymbolicLink;
    // read_entries then asks fstatat for the type, while the listing functions hand the gap on to
    // their caller.
    case DT_UNKNOWN:
        return std::nullopt;
    default:
        return FileType::Other;
    }
}

std::chrono::system_clock::time_point to_time_point(const struct timespec& ts) {
    using namespace std::chrono;
    return system_clock::time_point(
        duration_cast<system_clock::duration>(seconds(ts.tv_sec) + nanoseconds(ts.tv_nsec)));
}

// Looks at name[2] only once name[1] proved to be a dot, so a short name is not read past its end.
// ".." gives true, "..." and ".git" give false.
bool is_dot_or_dotdot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

Status status_of(const std::error_code& ec, std::string what) {
    if (ec) {
        return Error::from_errno(std::move(what), ec.value());
    }
    return Ok{};
}

Attributes attributes_of(const struct stat& st) {
    Attributes a;
    a.type = type_of(st.st_mode);
    a.size = static_cast<std::uint64_t>(st.st_size);
    a.modified = to_time_point(st.st_mtim);
    a.owner = st.st_uid;
    a.group = st.st_gid;
    // Drops the file type bits and keeps permissions, setuid, setgid and sticky: 0100644 becomes
    // 0644.
    a.mode = st.st_mode & 07777;
    a.device = st.st_dev;
    a.inode = st.st_ino;
    return a;
}

} // namespace

// Either bit is enough: 0664 and 0602 give true, 0755 gives false.
bool others_may_write(mode_t mode) {
    return (mode & (S_IWGRP | S_IWOTH)) != 0;
}

// A final link is described itself, not its target; links in the folders above it are still
// followed.
Result<Attributes> attributes(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        return Error::from_errno("lstat " + path);
    }
    return attributes_of(st);
}

// O_PATH yields a descriptor that serves as a base for fstatat but cannot be listed, and it needs
// no read permission on the folder. A final link to a folder is followed here, unlike in
// list_real_folder.
std::optional<Folder> Folder::open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    return Folder(fd);
}

Result<Attributes> Folder::attributes(const std::string& relative) const {
    struct stat st {};
    if (fstatat(fd_, relative.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return Error::from_errno("lstat " + relative);
    }
    return attributes_of(st);
}

// Without AT_SYMLINK_NOFOLLOW a link to a regular file counts too, unlike in Folder::attributes. A
// failed lookup reads as false.
bool Folder::is_regular_file(const std::string& relative) const {
    struct stat st {};
    return fstatat(fd_, relative.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode);
}

Folder::Folder(Folder&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

Folder& Folder::operator=(Folder&& other) noexcept {
    if (this != &other) {
        // The inner exchange empties other, the outer one stores its descriptor and hands the old
        // one to closing, which closes it at the end of the block. With fd_ 5 and other.fd_ 7, fd_
        // ends as 7, other.fd_ as -1, and 5 is closed.
        UniqueFd closing(std::exchange(fd_, std::exchange(other.fd_, -1)));
    }
    return *this;
}

Folder::~Folder() {
    UniqueFd closing(fd_);
}

// Entries and returned Folder come from one descriptor, so both describe the same folder even if
// its name is given to another meanwhile. A bad name, a failed open and a listing that breaks off
// all give no answer, never part of the entries.
std::optional<ListedFolder> list_real_folder(const std::string& parent, const std::string& name) {
    // The name must be a single component: a slash or ".." would lead elsewhere than to a direct
    // child of parent, and O_NOFOLLOW looks only at the last component.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        return std::nullopt;
    }
    // One lookup when nothing on the whole way is a link; where one stands above, the parent and
    // then the folder, each refused when it is a link itself.
    struct open_how how {};
    how.flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const std::string path = parent + "/" + name;
    UniqueFd fd(static_cast<int>(syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how)));
    // ELOOP means a link stands somewhere on the path, ENOSYS that the kernel has no openat2.
    // Other errors, such as ENOENT, are final.
    if (!fd.valid() && (errno == ELOOP || errno == ENOSYS)) {
        // O_PATH with O_NOFOLLOW would by itself open a link as an object; O_DIRECTORY is what
        // makes a link in the parent's place fail.
        const UniqueFd up(::open(parent.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (up.valid()) {
            fd.reset(
                ::openat(up.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        }
    }
    if (!fd.valid()) {
        return std::nullopt;
    }
    std::vector<ListedEntry> entries;
    // Aligned because the kernel's records are read in place through a dirent64 pointer.
    alignas(8) char buffer[16384];
    for (;;) {
        const long got = syscall(SYS_getdents64, fd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        for (long at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
            // Records differ in length, so only d_reclen leads to the next one.
            at += entry->d_reclen;
            if (!is_dot_or_dotdot(entry->d_name)) {
                entries.push_back(ListedEntry{entry->d_name, type_of_entry(entry->d_type)});
            }
        }
    }
    // release() passes ownership to the Folder; otherwise fd would close the descriptor on return.
    return ListedFolder{Folder(fd.release()), std::move(entries)};
}

// A dangling link counts as existing here and as missing in exists_following_links. Both also
// answer false when the lookup fails for another reason, such as a folder that may not be
// searched.
bool exists_no_follow(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

bool exists_following_links(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

bool is_regular_file(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_directory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A path that is not there is a success, since std::filesystem::remove sets no error for it. A
// link is removed itself, and a folder only when empty.
Status remove(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
    return status_of(ec, "remove " + path);
}

// Links inside the tree are removed, not followed. After an error, what was already deleted stays
// deleted.
Status remove_all(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    return status_of(ec, "remove_all " + path);
}

Result<std::vector<ListedEntry>> list_directory_entries(const std::string& path) {
    UniqueDir dir(opendir(path.c_str()));
    if (!dir) {
        return Error::from_errno("opendir " + path);
    }
    std::vector<ListedEntry> entries;
    // readdir returns null both at the end and on failure; only errno tells them apart, so it has
    // to be zero before the loop.
    errno = 0;
    while (const dirent* entry = readdir(dir.get())) {
        if (is_dot_or_dotdot(entry->d_name)) {
            continue;
        }
        const std::optional<FileType> type = type_of_entry(entry->d_type);
        entries.push_back(ListedEntry{entry->d_name, type});
    }
    if (errno != 0) {
        return Error::from_errno("readdir " + path);
    }
    return entries;
}

Result<std::vector<std::string>> list_directory(const std::string& path) {
    UniqueDir dir(opendir(path.c_str()));
    if (!dir) {
        return Error::from_errno("opendir " + path);
    }
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = readdir(dir.get())) {
        if (!is_dot_or_dotdot(entry->d_name)) {
            names.emplace_back(entry->d_name);
        }
    }
    if (errno != 0) {
        return Error::from_errno("readdir " + path);
    }
    return names;
}

// A path whose attributes cannot be read counts as neither link nor alias.
bool is_symbolic_link_or_alias(const std::string& path) {
    auto attrs = attributes(path);
    return attrs && is_symbolic_link_or_alias(path, *attrs);
}

bool is_symbolic_link_or_alias(const std::string& path, const Attributes& attrs) {
    if (attrs.type == FileType::SymbolicLink) {
        return true;
    }
    // Spares opening files that cannot match: one shorter than the header cannot hold it.
    if (attrs.type != FileType::Regular || attrs.size < kAliasFileHeader.size()) {
        return false;
    }
    // The path may have changed since attrs was taken: O_NOFOLLOW refuses a link now in its place,
    // and O_NONBLOCK keeps the open from waiting on a pipe.
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        return false;
    }
    std::array<char, kAliasFileHeader.size()> head{};
    const ssize_t n = pread(fd.get(), head.data(), head.size(), 0);
    // The count is compared too, so a file that shrank is not judged by the zeros left in head.
    return n == static_cast<ssize_t>(head.size()) &&
           std::string_view(head.data(), head.size()) == kAliasFileHeader;
}

namespace {

// Levels of the walk that keep their folder open: the deepest ones, plus the root. Each level
// reads its entries whole when it is entered, so it needs its descriptor again only to open a
// child; one closed meanwhile is opened again from the root.
constexpr std::size_t kOpenLevels = 32;

// One folder on the way from the root to the current item. Entries hold offsets rather than
// pointers because names moves as it grows: "ab" and "c" get offsets 0 and 3. Once listed, a level
// can hand out its entries with fd closed.
struct WalkLevel {
    UniqueFd fd;       // invalid while closed to save descriptors
    std::string names; // the entries' names, each ended by '\0'
    std::vector<std::pair<std::size_t, FileType>> entries; // offset in names, type
    std::size_t next = 0;
    std::string prefix; // relative path of this folder plus "/", empty for the root
    unsigned depth;     // depth of the entries read from this folder
    // With ino, noted when enter closes this level's descriptor; zero until then.
    dev_t dev = 0;
    ino_t ino = 0;
};

// Reads every entry of the open folder; false when the listing fails part way.
bool read_entries(WalkLevel& level) {
    // Not cleared: the kernel fills what is read.
    std::array<char, 1 << 15> buf;
    for (;;) {
        const ssize_t n = getdents64(level.fd.get(), buf.data(), buf.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return n == 0;
        }
        for (ssize_t at = 0; at < n;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(buf.data() + at);
            at += entry->d_reclen;
            if (is_dot_or_dotdot(entry->d_name)) {
                continue;
            }
            // Stays Other when the stat fails as well, so the entry is still visited but not
            // descended into.
            FileType type = FileType::Other;
            if (const std::optional<FileType> listed = type_of_entry(entry->d_type)) {
                type = *listed;
            } else {
                struct stat st {};
                if (fstatat(level.fd.get(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
                    type = type_of(st.st_mode);
                }
            }
            // The offset is the length of names before the append, so these two steps cannot
            // change places.
            level.entries.emplace_back(level.names.size(), type);
            level.names.append(entry->d_name).push_back('\0');
        }
    }
}

// Opens the folder at relative (no leading or trailing "/") below the open folder base without
// following any link, in hops that each fit one system call's path.
UniqueFd open_below(int base, std::string_view relative) {
    // Leaves room below Linux's 4096 byte path limit. A relative path of 5000 bytes is cut at the
    // last slash at or before index 3072, and the rest is opened from the folder reached so far.
    constexpr std::size_t kHop = 3072;
    UniqueFd current;
    int from = base;
    while (!relative.empty()) {
        std::size_t cut = relative.size();
        if (cut > kHop) {
            cut = relative.rfind('/', kHop);
            if (cut == std::string_view::npos || cut == 0) {
                errno = ENAMETOOLONG;
                return UniqueFd();
            }
        }
        const std::string hop(relative.substr(0, cut));
        // Skips the slash at the cut as well, since a hop beginning with "/" would be an absolute
        // path. The last hop has no slash to skip.
        relative.remove_prefix(cut == relative.size() ? cut : cut + 1);
        struct open_how how {};
        how.flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_BENEATH;
        // There is no second way as in list_real_folder: where openat2 is unavailable this fails,
        // and walk counts the folder as unreached.
        const long fd = syscall(SYS_openat2, from, hop.c_str(), &how, sizeof how);
        if (fd < 0) {
            return UniqueFd();
        }
        // Closes the previous hop's folder only now, after it has served as the base for this
        // open.
        current.reset(static_cast<int>(fd));
        from = current.get();
    }
    return current;
}

} // namespace

// Goes depth first without recursion: a folder is visited, then its whole subtree if visit answers
// Descend, then its next sibling. The root itself is not passed to visit; its entries have depth
// 1.
WalkReport walk(const std::string& root, const std::function<WalkAction(const WalkItem&)>& visit) {
    WalkReport report;
    // The levels in use are the first `used`; the others keep their buffers for the next folder
    // entered at that depth, which spares the allocations of a walk of many small folders.
    std::vector<WalkLevel> levels;
    std::size_t used = 0;
    const auto enter = [&](UniqueFd fd, std::string_view prefix, std::string_view tail,
                           unsigned depth) {
        if (used == levels.size()) {
            levels.push_back(WalkLevel{UniqueFd(), {}, {}, 0, {}, 0});
        }
        WalkLevel& level = levels[used];
        level.fd = std::move(fd);
        level.names.clear();
        level.entries.clear();
        level.next = 0;
        level.prefix.assign(prefix).append(tail);
        level.depth = depth;
        level.dev = 0;
        level.ino = 0;
        // On failure used is not raised, so entries read so far are never visited and the slot
        // serves the next folder.
        if (!read_entries(level)) {
            level.fd.reset();
            return false;
        }
        ++used;
        // Keep the root and the deepest levels open, close the one that just left the window.
        // Only a folder that is closed needs its identity, to know it again: most never are, and
        // the walk then costs the floor of system calls (open, listing, close).
        if (used > kOpenLevels + 1) {
            // With used at 34 this is index 1: the root at 0 stays open, and so do the 32 levels
            // from 2 to 33.
            WalkLevel& leaving = levels[used - kOpenLevels - 1];
            struct stat st {};
            // After going up and down again this level may be closed already; fstat then fails and
            // the identity noted earlier stays.
            if (fstat(leaving.fd.get(), &st) == 0) {
                leaving.dev = st.st_dev;
                leaving.ino = st.st_ino;
            }
            leaving.fd.reset();
        }
        return true;
    };
    // Below the root, unreached counts folders lost to a shortage, a broken listing or a failed
    // reopening, and unreadable counts those that refused to open. Each keeps only its first path.
    const auto unreached = [&](const std::string& relative) {
        if (++report.unreached == 1) {
            report.first_unreached = relative;
        }
    };
    const auto unreadable = [&](const std::string& relative, int error) {
        if (++report.unreadable == 1) {
            report.first_unreadable = relative;
            report.first_unreadable_error = error;
        }
    };
    // Gone, or no folder (any more): nothing was there to see.
    const auto vanished = [](int error) {
        // ENOTDIR and ELOOP are what the open gives once a file or a link has taken the folder's
        // place.
        return error == ENOENT || error == ENOTDIR || error == ELOOP;
    };
    // The root may be a link, as O_NOFOLLOW is left out here and used only for children. A missing
    // root gives an empty report, not an unreadable one.
    UniqueFd root_fd(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root_fd.valid()) {
        if (!vanished(errno)) {
            unreadable(std::string(), errno);
        }
        return report;
    }
    if (!enter(std::move(root_fd), {}, {}, 1)) {
        unreadable(std::string(), errno);
        return report;
    }
    std::string relative;
    while (used > 0) {
        WalkLevel& top = levels[used - 1];
        if (top.next == top.entries.size()) {
            top.fd.reset();
            --used;
            continue;
        }
        // next moves on before the visit, so each continue below goes to the following entry and
        // none is visited twice.
        const auto [offset, type] = top.entries[top.next++];
        const char* name = top.names.c_str() + offset;
        relative.assign(top.prefix).append(name);
        const WalkAction action = visit(WalkItem{relative, top.depth, type});
        if (type != FileType::Directory || action != WalkAction::Descend) {
            continue;
        }
        // Checked only when a child is to be entered, so remaining plain files cost no reopening.
        // The root is never closed, so prefix is not empty here and can lose its final slash:
        // "a/b/" becomes "a/b".
        if (!top.fd.valid()) {
            // Closed while deeper levels were open: reach it again from the root, and only if
            // it is still the folder that was listed.
            UniqueFd again =
                open_below(levels.front().fd.get(),
                           std::string_view(top.prefix).substr(0, top.prefix.size() - 1));
            struct stat st {};
            // Device and inode must match those noted at closing; otherwise names listed in one
            // folder would be looked up in another that now has its path.
            if (!again.valid() || fstat(again.get(), &st) != 0 || st.st_dev != top.dev ||
                st.st_ino != top.ino) {
                unreached(relative);
                continue;
            }
            top.fd = std::move(again);
        }
        UniqueFd child(openat(top.fd.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!child.valid()) {
            // An unreadable or vanished folder is passed over; running out of descriptors or
            // memory is not a property of the folder, so it is reported.
            if (errno == EMFILE || errno == ENFILE || errno == ENOMEM) {
                unreached(relative);
            } else if (!vanished(errno)) {
                unreadable(relative, errno);
            }
            continue;
        }
        const unsigned depth = top.depth + 1;
        // enter may grow levels and leave top and name dangling, so neither may be used after this
        // call. relative lives outside levels and stays valid.
        if (!enter(std::move(child), relative, "/", depth)) {
            unreached(relative);
        }
    }
    return report;
}

std::optional<std::string> home_directory_of(uid_t uid) {
    std::array<char, 4096> buf{};
    struct passwd pw {};
    struct passwd* result = nullptr;
    // A record that does not fit the 4096 bytes also gives no answer, as no larger buffer is
    // tried.
    if (getpwuid_r(uid, &pw, buf.data(), buf.size(), &result) != 0 || result == nullptr ||
        result->pw_dir == nullptr) {
        return std::nullopt;
    }
    return std::string(result->pw_dir);
}

std::optional<std::string> current_directory() {
    // Called with null and 0, getcwd allocates the buffer itself with malloc, hence the free as
    // deleter.
    std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
    if (!cwd) {
        return std::nullopt;
    }
    return std::string(cwd.get());
}

// Goes by the real user id and the user database, not by the HOME variable.
std::string home_directory() {
    return home_directory_of(getuid()).value_or("/");
}

namespace {

// The file at path opened for reading, without waiting on a pipe or a device someone placed
// there: only a regular file is taken.
Result<UniqueFd> open_regular(const std::string& path, struct stat& st) {
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        return Error::from_errno("open " + path);
    }
    // Fills the caller's st from the open descriptor, which is where read_small_file gets the size
    // it reads.
    if (fstat(fd.get(), &st) != 0) {
        return Error::from_errno("fstat " + path);
    }
    if (!S_ISREG(st.st_mode)) {
        return Error{EINVAL, path + ": not a regular file"};
    }
    return fd;
}

} // namespace

Result<std::string> read_small_file(const std::string& path, std::size_t max_bytes) {
    struct stat st {};
    auto opened = open_regular(path, st);
    if (!opened) {
        return opened.error();
    }
    const UniqueFd fd = std::move(*opened);
    // The limit is inclusive: a file of exactly max_bytes is read.
    if (static_cast<std::uint64_t>(st.st_size) > max_bytes) {
        return Error{EFBIG, path + ": larger than " + std::to_string(max_bytes) + " bytes"};
    }
    std::string data;
    // The size is fixed here, so bytes appended later are not read and the result cannot outgrow
    // max_bytes.
    data.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = read(fd.get(), data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return Error::from_errno("read " + path);
        }
        if (n == 0) {
            break; // shrank while reading: keep what is there
        }
        done += static_cast<std::size_t>(n);
    }
    data.resize(done);
    return data;
}

// The order of steps carries the promise: mode, bytes and fsync come before the rename, so whoever
// opens path finds the old file or the complete new one.
Status write_file_atomically(const std::string& path, std::string_view bytes, unsigned mode) {
    // mkostemp opens a fresh name with O_EXCL beside the target, so the rename stays on one file
    // system and a planted file is never reused.
    std::string temp = path + ".XXXXXX";
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        return Error::from_errno("create temporary file for " + path);
    }
    auto fail = [&](const std::string& what) {
        // Built first, because close and unlink could overwrite errno.
        Error e = Error::from_errno(what + " " + temp);
        if (fd >= 0) {
            ::close(fd);
        }
        ::unlink(temp.c_str());
        return e;
    };
    // mkostemp creates the file as 0600. fchmod ignores the umask, so the file gets exactly the
    // requested mode before the first byte is written.
    if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) {
        return fail("chmod");
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A write of 0 bytes sets no errno; EIO gives the error a cause, and failing here
            // keeps the loop from spinning.
            if (n == 0) {
                errno = EIO;
            }
            return fail("write");
        }
        done += static_cast<std::size_t>(n);
    }
    // Without this, a crash after the rename could leave path naming a file whose bytes never
    // reached the disk.
    if (::fsync(fd) != 0) {
        return fail("fsync");
    }
    const int closed = ::close(fd);
    // The number is given up even when close failed, so fail() does not close it a second time.
    fd = -1;
    if (closed != 0) {
        return fail("close");
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        return fail("rename to " + path);
    }
    return Ok{};
}

// Adding or removing entries takes both write and search permission. AT_EACCESS tests the
// effective ids, which the later file calls go by, where plain access() would test the real ones.
bool may_write_in(const std::string& path) {
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

// Can be repeated: a folder that already exists is accepted if it belongs to the effective user,
// and loses group and world write permission.
Status make_private_folder(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path folder(path);
    if (folder.has_parent_path()) {
        // The error is not read here: if a parent is missing, the mkdir below fails and reports
        // it.
        std::filesystem::create_directories(folder.parent_path(), ec);
    }
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        return Error::from_errno("create " + path);
    }
    // Opened without following a final link, and judged by what that descriptor shows.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
        return Error::from_errno(errno == ELOOP || errno == ENOTDIR ? path + " is not a folder"
                                                                    : "open " + path);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        return Error::from_errno("fstat " + path);
    }
    if (st.st_uid != ::geteuid()) {
        return Error{EPERM, path + " belongs to uid " + std::to_string(st.st_uid)};
    }
    // 0775 becomes 0755. Read and search bits of an existing folder stay as they are.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 &&
        ::fchmod(fd.get(), (st.st_mode & 07777) & ~static_cast<mode_t>(S_IWGRP | S_IWOTH)) != 0) {
        return Error::from_errno("chmod " + path);
    }
    return Ok{};
}

// Unlike make_private_folder, an existing path is an error, missing parents are not created, and
// the umask reduces mode.
Status make_folder(const std::string& path, unsigned mode) {
    if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0) {
        return Error::from_errno("create " + path);
    }
    return Ok{};
}

// RENAME_NOREPLACE makes the check and the move one step: an existing target gives EEXIST and is
// left alone. Nothing is copied, so a move to another file system fails.
Status move_item(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        return Error::from_errno("move " + from + " to " + to);
    }
    return Ok{};
}

// The bytes are thrown away; the answer is whether the file can be read through to its end.
Status read_whole_file(const std::string& path) {
    struct stat st {};
    auto opened = open_regular(path, st);
    if (!opened) {
        return opened.error();
    }
    const UniqueFd fd = std::move(*opened);
    std::array<char, 64 * 1024> buffer{};
    for (;;) {
        const ssize_t n = read(fd.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return Error::from_errno("read " + path);
        }
        if (n == 0) {
            return Ok{};
        }
    }
}

// O_APPEND puts each write at the current end, even when others append too. O_NONBLOCK keeps the
// open from waiting on a pipe, which S_ISREG then refuses.
Result<AppendFile> AppendFile::open(const std::string& path) {
    UniqueFd fd(::open(
        path.c_str(),
        O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600));
    if (!fd.valid()) {
        return Error::from_errno(path);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        return Error::from_errno(path);
    }
    if (!S_ISREG(st.st_mode)) {
        return Error{EINVAL, path + ": not a regular file"};
    }
    return AppendFile(std::move(fd));
}

// Text goes out in a single write and is not continued after a short one, since another writer's
// text could land between the parts. The part already written stays in the file.
Status AppendFile::append(std::string_view text) const {
    const ssize_t n = ::write(fd_.get(), text.data(), text.size());
    if (n < 0) {
        return Error::from_errno("write");
    }
    if (static_cast<std::size_t>(n) != text.size()) {
        return Error{EIO, "write: short write"};
    }
    return Ok{};
}

// Waits without limit for other holders; O_NONBLOCK affects the open, not flock. The lock belongs
// to the open descriptor, so the returned FileLock must be kept for as long as it is needed.
Result<FileLock> FileLock::take(const std::string& path) {
    UniqueFd fd(::open(path.c_str(),
                       O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600));
    if (!fd.valid()) {
        return Error::from_errno(path);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        return Error::from_errno(path);
    }
    if (!S_ISREG(st.st_mode)) {
        return Error{EINVAL, path + ": not a regular file"};
    }
    // A signal can interrupt the wait, which is then taken up again.
    while (::flock(fd.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            return Error::from_errno(path);
        }
    }
    return FileLock(std::move(fd));
}

} // namespace cv::fs
