// File-system queries with the file manager's rules: attributes of an item itself (a final
// symbolic link is not followed), listings that include hidden names, a depth-controlled walk.
#pragma once

#include "platform/base/result.h"
#include "platform/base/unique_fd.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace cv::fs {

enum class FileType { Regular, Directory, SymbolicLink, Other };

struct Attributes {
    FileType type = FileType::Other;
    std::uint64_t size = 0; // st_size of the item itself
    std::chrono::system_clock::time_point modified;
    uid_t owner = 0;
    gid_t group = 0;
    mode_t mode = 0; // permission bits only
    dev_t device = 0;
    ino_t inode = 0;
};

// Whether a group or others than the owner may write an item of these permission bits.
bool others_may_write(mode_t mode);

// attributesOfItemAtPath: of the item itself (lstat).
Result<Attributes> attributes(const std::string& path);

// True when something (even a dangling link) is at path.
bool exists_no_follow(const std::string& path);

// True when path leads (following links) to something: a dangling link leads nowhere.
bool exists_following_links(const std::string& path);

// True when path leads (following links) to a regular file.
bool is_regular_file(const std::string& path);

// True when path leads (following links) to a folder.
bool is_directory(const std::string& path);

// removeItemAtPath for one item: a file, a link (never its target) or an empty folder. Nothing at
// path is no error.
Status remove(const std::string& path);

// The item and, for a folder, everything inside it; links are removed, never followed. Nothing
// at path is no error.
Status remove_all(const std::string& path);

// The names directly inside a folder, hidden ones included, "." and ".." not; in the order the
// file system returns them.
Result<std::vector<std::string>> list_directory(const std::string& path);

// One entry of a listing, with the type the listing itself tells (none where the file system
// does not say, so that only those cost a look at the item).
struct ListedEntry {
    std::string name;
    std::optional<FileType> type;
};
// list_directory with each entry's type.
Result<std::vector<ListedEntry>> list_directory_entries(const std::string& path);

struct ListedFolder;

// A folder held open, so that many items inside it are reached without looking the folder's own
// path up again each time. Relative paths are resolved from the folder as it was opened.
class Folder {
public:
    // None when path is not a folder that can be opened (a final link is followed, as listing
    // follows it).
    static std::optional<Folder> open(const std::string& path);

    // attributes() of the item at relative.
    Result<Attributes> attributes(const std::string& relative) const;
    // is_regular_file() of relative.
    bool is_regular_file(const std::string& relative) const;
    // For the platform layers' own *at calls.
    int descriptor() const { return fd_; }

    Folder(Folder&& other) noexcept;
    Folder& operator=(Folder&& other) noexcept;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder();

private:
    friend std::optional<ListedFolder> list_real_folder(const std::string&, const std::string&);
    explicit Folder(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// A folder opened and listed at once, for a reader that then reaches items inside it from the
// same descriptor instead of looking the folder's path up again for each.
struct ListedFolder {
    Folder folder;
    std::vector<ListedEntry> entries;
};

// The folder name directly inside parent, opened and listed, when parent and it are both real
// folders: a link at either is never followed (links above parent are, as any lookup of parent's
// path follows them). None when either is no real folder or name cannot be opened and listed.
std::optional<ListedFolder> list_real_folder(const std::string& parent, const std::string& name);

// The first bytes of a Finder alias (bookmark) file.
inline constexpr std::string_view kAliasFileHeader{"book\0\0\0\0mark\0\0\0\0", 16};

// Symbolic link, or a regular file that starts with the alias bookmark header.
bool is_symbolic_link_or_alias(const std::string& path);
// The same test for an item whose attributes were just read, without reading them again.
bool is_symbolic_link_or_alias(const std::string& path, const Attributes& attributes);

enum class WalkAction { Descend, SkipDescendants };

struct WalkItem {
    std::string_view relative_path; // relative to the walk's root, no leading "/"
    unsigned depth;                 // items directly inside the root have depth 1
    FileType type;                  // of the item itself; links are never followed
};

// Folders a walk wanted to enter and could not, for want of descriptors or memory or because a
// folder was replaced while it was being walked; unreadable folders are not counted.
struct WalkReport {
    std::size_t unreached = 0;
    std::string first_unreached; // relative to the walk's root
    // Folders that are there but could not be opened or listed (no permission, an I/O error), so
    // that what they hold was not seen; the root counts when it is there and cannot be read. A
    // folder that vanished or became a link is none.
    std::size_t unreadable = 0;
    std::string first_unreadable; // relative to the walk's root, empty for the root itself
    int first_unreadable_error = 0;
};

// A recursive walk below root in the manner of the file manager's directory enumerator. The
// visitor decides for each folder whether to go inside it. Unreadable folders are passed over
// (and counted).
// Any depth costs a bounded number of descriptors: folders far above the current one are closed
// and reached again (never through a link) when the walk comes back to them.
WalkReport walk(const std::string& root, const std::function<WalkAction(const WalkItem&)>& visit);

// The process's working folder, or none when it cannot be named (removed, too long).
std::optional<std::string> current_directory();

// The home folder of the calling user from the password database (not $HOME).
std::string home_directory();
// The home folder of a user, or none when the user is unknown.
std::optional<std::string> home_directory_of(uid_t uid);

// Reads a whole regular file, refusing anything else (a FIFO never blocks) and anything larger
// than max_bytes.
Result<std::string> read_small_file(const std::string& path, std::size_t max_bytes);

// Writes bytes atomically: a fresh temporary file beside path (O_EXCL, the given mode whatever
// the umask), fsync, rename over path; on any failure the temporary file is removed and path is
// left as it was.
Status write_file_atomically(const std::string& path, std::string_view bytes, unsigned mode = 0644);

// Reads a regular file (following links) from its start to its end, keeping nothing: whether
// all of it can be read.
Status read_whole_file(const std::string& path);

// Whether the calling process may create and remove entries in the folder at path (its effective
// user and groups; root may everywhere but on a read-only file system).
bool may_write_in(const std::string& path);

// A folder only its owner may write in, for files another process must trust: made with mode
// 0700 when missing (its missing parents with 0755). One that stands there already must be a
// folder (not a link) of the calling user, and loses any write bits of its group and others.
// Whatever the way there holds, the folder itself is named by the error when it will not do.
Status make_private_folder(const std::string& path);

// One folder at path, its parent already there, with mode (less the umask); an error when
// anything, even a link, is already at path.
Status make_folder(const std::string& path, unsigned mode);

// moveItemAtPath:toPath: on one file system: the item itself (a link, not its target) takes the
// new name; an error when something is already there.
Status move_item(const std::string& from, const std::string& to);

// A log file that lines are appended to. Opening creates it with mode 0600 when it is missing;
// a final symbolic link is never followed and only a regular file is taken, so that a name
// someone else planted cannot send root's lines into another file (or block on a pipe).
class AppendFile {
public:
    static Result<AppendFile> open(const std::string& path);
    // Writes text whole in one write, so that lines of several processes stay apart.
    Status append(std::string_view text) const;

private:
    explicit AppendFile(UniqueFd fd) : fd_(std::move(fd)) {}
    UniqueFd fd_;
};

// An exclusive advisory lock (flock) on a lock file, held until the object goes: processes that
// read, change and write one file take it first so that no change is lost between them. The lock
// file is made with mode 0600 when missing; a final link is never followed and only a regular
// file is taken.
class FileLock {
public:
    // Waits until the lock is free.
    static Result<FileLock> take(const std::string& path);

private:
    explicit FileLock(UniqueFd fd) : fd_(std::move(fd)) {}
    UniqueFd fd_;
};

} // namespace cv::fs
