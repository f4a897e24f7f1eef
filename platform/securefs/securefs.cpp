/*
 * Reaches folders and files so that links and foreign owners are noticed rather than followed. A
 * SafeFolder holds an open descriptor, and the functions that check, read or remove entries work
 * relative to it, so renaming the folder later does not change what they act on. The two folder
 * checks answer with a reason, an empty optional meaning no objection. Writing for a user is done
 * in a forked child that takes on that user's identity while the parent waits under a time limit.
 * Private copies go into a fresh folder, which remove_private_copy takes away again.
 */
#include "platform/securefs/securefs.h"

#include "platform/base/no_follow.h"
#include "platform/text/text.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <memory>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace cv::securefs {

namespace {

// Every component names one item: "." and ".." are refused rather than walked.
bool is_plain(const std::string& path) {
    std::size_t start = 0;
    // Running up to and including size() lets the last part be checked even when it is empty.
    // "a/../b" fails at its second part, while empty parts, as in "a//b" or "a/", pass.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        const std::string_view part(path.data() + start, end - start);
        if (part == "." || part == "..") {
            return false;
        }
        start = end + 1;
    }
    return true;
}

bool is_single_name(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && is_plain(name);
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                // Partial writes are normal, so the view shrinks by what was taken and the loop
                // goes on with the rest.
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Whether our child `pid` ends within `limit`; it is left to be reaped either way.
bool wait_for_exit(pid_t pid, std::chrono::milliseconds limit) {
    // The child stays unreaped here so that the caller can still collect its exit status and its
    // pid cannot pass to another process in the meantime.
    const UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    const auto deadline = std::chrono::steady_clock::now() + limit;
    if (!pidfd.valid()) {
        // Without a pidfd: look without reaping, every few milliseconds.
        for (;;) {
            // With WNOHANG, waitid also returns 0 when nothing has ended and leaves si_pid at 0,
            // so the pid has to be compared too. WNOWAIT keeps the exit status for the later
            // waitpid.
            siginfo_t info{};
            if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                info.si_pid == pid) {
                return true;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            ::usleep(5000);
        }
    }
    for (;;) {
        // Worked out anew on each round, so a signal that interrupts poll does not extend the
        // limit.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{pidfd.get(), POLLIN, 0};
        // A negative timeout would make poll wait forever, so time already overrun, say -3 ms,
        // becomes 0 and poll only looks once.
        const int n = ::poll(&p, 1, static_cast<int>(std::max<long>(left.count(), 0)));
        if (n > 0) {
            return true;
        }
        if (n == 0 || errno != EINTR) {
            return false;
        }
    }
}

// realpath of a folder, following only the links of root or of the caller.
std::optional<std::string> resolve_folder(const std::string& path) {
    const uid_t me = ::geteuid();
    std::deque<std::string> todo;
    const auto push_parts = [&](const std::string& p) {
        std::vector<std::string> parts;
        std::size_t pos = 0;
        while (pos <= p.size()) {
            const std::size_t slash = p.find('/', pos);
            const std::size_t end = slash == std::string::npos ? p.size() : slash;
            if (end > pos) {
                parts.push_back(p.substr(pos, end - pos));
            }
            pos = end + 1;
        }
        // Inserted at the front in their own order, because a link's target has to be walked
        // before whatever followed the link.
        todo.insert(todo.begin(), parts.begin(), parts.end());
    };
    push_parts(path);
    std::string done; // resolved so far, "" standing for the root
    unsigned links = 0;
    while (!todo.empty()) {
        const std::string part = std::move(todo.front());
        todo.pop_front();
        if (part == ".") {
            continue;
        }
        // Dropping the last part is right only because `done` holds no links: "/a/b" becomes "/a",
        // "/a" becomes the empty root, and the root stays itself.
        if (part == "..") {
            done.resize(done.empty() ? 0 : done.rfind('/'));
            continue;
        }
        const std::string next = done + "/" + part;
        struct stat st {};
        if (::lstat(next.c_str(), &st) != 0) {
            return std::nullopt;
        }
        if (S_ISLNK(st.st_mode)) {
            // The owner of a link decides where it leads, so only root's and the caller's are
            // followed. The count ends link loops: the 41st link is refused.
            if ((st.st_uid != 0 && st.st_uid != me) || ++links > 40) {
                return std::nullopt;
            }
            std::string target(PATH_MAX, '\0');
            const ssize_t n = ::readlink(next.c_str(), target.data(), target.size());
            // readlink cuts a long target short without an error, so a result that fills the whole
            // buffer is treated as incomplete.
            if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) {
                return std::nullopt;
            }
            target.resize(static_cast<std::size_t>(n));
            // An absolute target starts over at the root. A relative one continues from `done`,
            // which is still the folder holding the link.
            if (target[0] == '/') {
                done.clear();
            }
            push_parts(target);
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            return std::nullopt;
        }
        done = next;
    }
    return done.empty() ? "/" : done;
}

} // namespace

// Resolves the links in the folder part only; the last name is kept as it is, so it may be a link
// or not exist at all. "/a/b//" is trimmed to "/a/b", then split into the folder "/a" and the name
// "b".
std::optional<std::string> resolve_parent(const std::string& path) {
    // System calls stop at a NUL, so the path looked at would be shorter than the string handed
    // back.
    if (path.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') {
        p.pop_back();
    }
    const std::size_t slash = p.rfind('/');
    if (p.empty() || p == "/" || slash == std::string::npos) {
        return std::nullopt; // relative paths name nothing fixed
    }
    const std::string name = p.substr(slash + 1);
    if (!is_single_name(name)) {
        return std::nullopt;
    }
    const auto parent = resolve_folder(slash == 0 ? "/" : p.substr(0, slash));
    if (!parent) {
        return std::nullopt;
    }
    // The root already ends in a slash; joining it like other folders would give "//name".
    return *parent == "/" ? "/" + name : *parent + "/" + name;
}

std::string real_path_or_same(const std::string& path) {
    // Given a null buffer, realpath allocates its result with malloc, hence free as the deleter.
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : path;
}

Result<SafeFolder> SafeFolder::open(const std::string& path) {
    if (!is_plain(path)) {
        return Error{EINVAL, "not a plain path: " + path};
    }
    UniqueFd fd = open_parts_no_follow(true, path_parts(path), O_RDONLY);
    if (!fd.valid()) {
        // Taken at once, because building the message may itself change errno.
        const int err = errno;
        // A link gives ELOOP, or ENOTDIR together with O_DIRECTORY, as a file does.
        return Error::from_errno(
            err == ELOOP || err == ENOTDIR ? "a link or file on the way to " + path : path, err);
    }
    return SafeFolder(std::move(fd), path);
}

Result<SafeFolder> SafeFolder::open_below(const std::string& relative) const {
    const std::string path = path_ + "/" + relative;
    if (relative.empty() || relative.front() == '/' || !is_plain(relative)) {
        return Error{EINVAL, "not a plain relative path: " + relative};
    }
    // The walk starts from a duplicate because `fd` is replaced at each step, and this folder's
    // own descriptor has to stay open.
    UniqueFd fd(::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0));
    for (const std::string& part : path_parts(relative)) {
        // Stops at the first failure; another openat on the invalid descriptor would replace the
        // errno that explains it.
        if (!fd.valid()) {
            break;
        }
        // O_NOFOLLOW covers only the last component of a path, so each part gets an openat of its
        // own.
        fd = UniqueFd(
            ::openat(fd.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    if (!fd.valid()) {
        const int err = errno;
        return Error::from_errno(
            err == ELOOP || err == ENOTDIR ? "a link or file on the way to " + path : path, err);
    }
    return SafeFolder(std::move(fd), path);
}

// The path works only while this object keeps its descriptor open, and only inside this process,
// since /proc/self means whoever reads it.
std::string SafeFolder::held_path() const {
    // "/." makes a reader that looks at the path itself (lstat) see the folder, not the link.
    return "/proc/self/fd/" + std::to_string(fd_.get()) + "/.";
}

namespace {

// Deeper than any bundle a person installs; each level holds one descriptor.
constexpr unsigned kMaxTreeDepth = 128;

std::string shown_entry(const std::string& relative) {
    return relative.empty() ? std::string("the folder") : text::printable(relative);
}

std::optional<std::string> not_roots_entry(const struct stat& st, const std::string& relative) {
    if (st.st_uid != 0) {
        return shown_entry(relative) + " belongs to uid " + std::to_string(st.st_uid);
    }
    // Linux shows links with mode 0777 and does not use those bits, so for a link only the owner
    // counts.
    if (!S_ISLNK(st.st_mode) && (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return shown_entry(relative) + " may be written by its group or others";
    }
    return std::nullopt;
}

// The folder at fd (closed here) and what lies below it; the names of a folder are read and its
// listing closed before any of its folders is entered, so one descriptor is held per level.
std::optional<std::string> check_tree(UniqueFd fd, const std::string& relative, unsigned depth,
                                      std::size_t& seen, std::size_t max_entries) {
    if (depth > kMaxTreeDepth) {
        return shown_entry(relative) + " lies deeper than " + std::to_string(kMaxTreeDepth) +
               " folders";
    }
    std::vector<std::string> names;
    {
        // closedir also closes the descriptor given to fdopendir, so the listing gets a duplicate
        // and `fd` remains for the fstatat and openat calls below.
        const int listing = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0);
        DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
        if (dir == nullptr) {
            if (listing >= 0) {
                ::close(listing);
            }
            return shown_entry(relative) + " cannot be read";
        }
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") {
                continue;
            }
            // `seen` is shared by all levels of the recursion, so the limit applies to the whole
            // tree and not to each folder. With a limit of 2, the third entry met anywhere ends
            // the check.
            if (++seen > max_entries) {
                ::closedir(dir);
                return "more than " + std::to_string(max_entries) + " entries to look at";
            }
            names.push_back(name);
        }
        ::closedir(dir);
    }
    for (const std::string& name : names) {
        const std::string below = relative.empty() ? name : relative + "/" + name;
        struct stat st {};
        // Looks at a link itself, not its target; links are therefore checked for their owner but
        // never entered.
        if (::fstatat(fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            return shown_entry(below) + " cannot be looked at";
        }
        if (auto why = not_roots_entry(st, below)) {
            return why;
        }
        if (S_ISDIR(st.st_mode)) {
            UniqueFd sub(
                ::openat(fd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!sub.valid()) {
                return shown_entry(below) + " cannot be read";
            }
            if (auto why = check_tree(std::move(sub), below, depth + 1, seen, max_entries)) {
                return why;
            }
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> not_roots_alone(const SafeFolder& folder, std::size_t max_entries) {
    struct stat st {};
    if (::fstat(folder.fd(), &st) != 0) {
        return std::string("the folder cannot be looked at");
    }
    // check_tree judges only what lies below the folder it is given, so the top folder is judged
    // here.
    if (auto why = not_roots_entry(st, "")) {
        return why;
    }
    std::size_t seen = 0;
    // The top folder counts as depth 1. If the duplicate fails, check_tree gets an invalid
    // descriptor and reports that the folder cannot be read, so the failure does not pass as
    // approval.
    return check_tree(UniqueFd(::fcntl(folder.fd(), F_DUPFD_CLOEXEC, 0)), "", 1, seen, max_entries);
}

OwnedFile read_owned_file(const SafeFolder& folder, const std::string& name, uid_t user,
                          std::size_t max_bytes) {
    OwnedFile out;
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer, and O_NOCTTY keeps a
    // terminal from becoming the controlling one. Both kinds are then turned away as not regular.
    const int fd = ::openat(folder.fd(), name.c_str(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            // A missing file is no refusal: the result goes back as constructed, without a reason.
            return out;
        }
        out.state = OwnedFile::State::Refused;
        out.reason = errno == ELOOP ? "a symbolic link"
                                    : std::string("cannot open: ") + std::strerror(errno);
        return out;
    }
    struct stat st {};
    // Refused is set in advance, and only a complete read with no reason recorded changes it. A
    // new check therefore just has to set `reason`.
    out.state = OwnedFile::State::Refused;
    // Asks the open descriptor, not the name, so the attributes belong to the very file that is
    // read below.
    if (::fstat(fd, &st) != 0) {
        out.reason = "cannot read its attributes";
    } else if (!S_ISREG(st.st_mode)) {
        out.reason = "not a regular file";
    } else if (st.st_nlink != 1) {
        out.reason = "more than one link";
    } else if (st.st_uid != user && st.st_uid != 0) {
        out.reason = "owned by uid " + std::to_string(st.st_uid);
    } else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        out.reason = "writable by others";
    } else if (static_cast<std::uint64_t>(st.st_size) > max_bytes) {
        out.reason = "too large";
    } else {
        std::string bytes;
        char buffer[16384];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                if (n < 0) {
                    out.reason = "cannot read it";
                }
                break;
            }
            bytes.append(buffer, static_cast<std::size_t>(n));
            // The file may have grown since fstat, so the limit is applied again while reading. At
            // most one buffer, 16384 bytes, is held beyond it, and nothing is handed out in that
            // case.
            if (bytes.size() > max_bytes) {
                out.reason = "too large";
                break;
            }
        }
        if (out.reason.empty()) {
            out.state = OwnedFile::State::Read;
            out.bytes = std::move(bytes);
            out.modified = std::chrono::system_clock::time_point(
                std::chrono::duration_cast<std::chrono::system_clock::duration>(
                    std::chrono::seconds(st.st_mtim.tv_sec) +
                    std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
        }
    }
    ::close(fd);
    return out;
}

bool entry_exists(const SafeFolder& folder, const std::string& name) {
    struct stat st {};
    // Does not follow links, so a dangling link counts as existing. A lookup that fails for
    // another reason also gives false.
    return ::fstatat(folder.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

std::optional<std::string> owned_folder_refusal(const SafeFolder& folder, uid_t user) {
    struct stat st {};
    if (::fstat(folder.fd(), &st) != 0) {
        return std::string("cannot read its attributes");
    }
    // Stricter than read_owned_file, which also accepts root as owner: here it must be `user`
    // exactly.
    if (st.st_uid != user) {
        return "a folder owned by uid " + std::to_string(st.st_uid);
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return std::string("a folder writable by others");
    }
    return std::nullopt;
}

Status remove_entry(const SafeFolder& folder, const std::string& name) {
    // An entry already gone counts as success. With flags 0 a folder is not removed but reported
    // as an error.
    if (::unlinkat(folder.fd(), name.c_str(), 0) != 0 && errno != ENOENT) {
        return Error::from_errno("remove " + folder.path() + "/" + name);
    }
    return Ok{};
}

// The work is done in a child because a change of user holds for a whole process and, once root is
// given up, cannot be undone. The child reports through its exit status, which is 0 or an errno
// value that the parent turns into the error.
Status replace_file_as_user(uid_t uid, gid_t gid, const std::string& folder_path,
                            const std::string& name, std::string_view bytes,
                            std::chrono::milliseconds limit) {
    if (!is_plain(folder_path)) {
        return Error{EINVAL, "not a plain path: " + folder_path};
    }
    const std::vector<std::string> parts = path_parts(folder_path);
    // Keeps calls on different threads from choosing the same temporary name. For name "conf", pid
    // 812 and a count of 3 it is ".conf.tmp-812-3".
    static std::atomic<unsigned> counter{0};
    // Prepared before fork: the child only makes system calls.
    const std::string temp =
        "." + name + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    const pid_t pid = ::fork();
    if (pid < 0) {
        return Error::from_errno("fork");
    }
    if (pid == 0) {
        // The order matters: setgroups and setgid need the privilege that setuid gives up. The ids
        // are read back so that nothing is touched under another identity.
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0 ||
            ::getuid() != uid || ::geteuid() != uid) {
            ::_exit(EPERM);
        }
        // Opened after the change of user, so the kernel applies the user's own permissions on the
        // way to the folder.
        const UniqueFd folder = open_parts_no_follow(true, parts, O_RDONLY);
        const int dir = folder.get();
        if (dir < 0) {
            ::_exit(errno == ENOENT ? ENOENT : EACCES);
        }
        // Removes a link itself rather than its target; a folder at this name makes the call fail.
        // From here on the old file is gone, whatever happens later.
        if (::unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT) {
            ::_exit(EACCES);
        }
        int fd =
            ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            ::_exit(EACCES);
        }
        ::close(fd);
        // Lies in the same folder as the final name because rename cannot cross file systems.
        // O_EXCL refuses anything already there, links included.
        fd =
            ::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            ::_exit(EACCES);
        }
        // Flushed before the rename, so the final name is not given to contents that have yet to
        // reach the disk.
        const bool written = write_all(fd, bytes) && ::fsync(fd) == 0;
        ::close(fd);
        if (!written || ::renameat(dir, temp.c_str(), dir, name.c_str()) != 0) {
            ::unlinkat(dir, temp.c_str(), 0);
            ::_exit(EIO);
        }
        ::_exit(0);
    }
    const bool finished = wait_for_exit(pid, limit);
    // The child has not been reaped yet, so `pid` still means the writer.
    if (!finished) {
        // SIGKILL ends a stopped process as well.
        ::kill(pid, SIGKILL);
    }
    int status = 0;
    // Runs after a timeout as well, since the killed child would otherwise remain a zombie.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return Error::from_errno("waitpid");
        }
    }
    // Comes before the status checks: a killed writer would otherwise be reported as merely
    // stopped.
    if (!finished) {
        return Error{ETIMEDOUT, "the writer did not finish within " +
                                    std::to_string(limit.count()) + " ms and was ended"};
    }
    if (!WIFEXITED(status)) {
        return Error{EINTR, "the writer was stopped"};
    }
    if (WEXITSTATUS(status) != 0) {
        // The child's exit code is the errno: a missing folder exits with ENOENT, 2, and becomes
        // that error here.
        return Error::from_errno(folder_path + "/" + name, WEXITSTATUS(status));
    }
    return Ok{};
}

// On success the caller owns the file and its folder and gives the returned path to
// remove_private_copy when done. On failure what was created is cleaned up here.
Result<std::string> make_private_copy(std::string_view bytes, std::string folder_template,
                                      const std::string& name) {
    if (!is_single_name(name)) {
        return Error{EINVAL, "not a single name: " + name};
    }
    // mkdtemp writes the chosen name over the template's trailing X's, so it needs a string of its
    // own to change. The new folder has mode 0700.
    std::string folder = std::move(folder_template);
    if (::mkdtemp(folder.data()) == nullptr) {
        return Error::from_errno("mkdtemp " + folder);
    }
    const std::string path = folder + "/" + name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        // Saved before rmdir, which may set errno itself.
        const int err = errno;
        ::rmdir(folder.c_str());
        return Error::from_errno("create " + path, err);
    }
    const bool written = write_all(fd, bytes);
    ::close(fd);
    if (!written) {
        remove_private_copy(path);
        return Error{EIO, "cannot write " + path};
    }
    return path;
}

// Meant for paths from make_private_copy, as it also removes the folder around the file. rmdir
// takes only an empty folder, so one that holds anything else stays.
void remove_private_copy(const std::string& path) {
    ::unlink(path.c_str());
    const auto slash = path.rfind('/');
    // For a file directly under the root, such as "/x", the slash is at 0 and there is no folder
    // to remove.
    if (slash != std::string::npos && slash > 0) {
        ::rmdir(path.substr(0, slash).c_str());
    }
}

} // namespace cv::securefs
