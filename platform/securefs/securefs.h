// File access of a root process on a user's behalf, in folders the user can write: nothing here
// follows a link, a file is opened once and judged by what that descriptor shows, and writes on
// the user's behalf are made in the user's own rights.
#pragma once

#include "platform/base/result.h"
#include "platform/base/unique_fd.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace cv::securefs {

// The path with its parent folder resolved (links, ".", "..") and its last component kept as
// it is, or none when the path names no single item (relative, empty, "/", a NUL, ending in "."
// or "..") or the parent cannot be resolved. A symbolic link on the way is followed only when it
// belongs to root or to the caller: as root, a link the user planted (or swapped in after a
// look) must not carry a removal into folders the user could not touch himself.
std::optional<std::string> resolve_parent(const std::string& path);

// The path with every link followed (realpath), or the path as it stands when it leads nowhere.
std::string real_path_or_same(const std::string& path);

// A folder reached from "/" one component at a time, refusing every link on the way.
class SafeFolder {
public:
    static Result<SafeFolder> open(const std::string& path);
    // The folder `relative` leads to from this one, refusing every link and ".." on the way.
    Result<SafeFolder> open_below(const std::string& relative) const;
    const std::string& path() const { return path_; }
    int fd() const { return fd_.get(); }
    // A path through this very descriptor, for readers that take paths: while the folder is
    // open it names the folder opened, whatever has since been renamed or swapped in at path().
    std::string held_path() const;

private:
    SafeFolder(UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}
    UniqueFd fd_;
    std::string path_;
};

struct OwnedFile {
    enum class State { Missing, Refused, Read };
    State state = State::Missing;
    std::string bytes;
    std::string reason; // why it was refused
    std::chrono::system_clock::time_point modified;
};

// Reads the file `name` of the folder once, only when it is a regular file (not a link), with one
// link, owned by `user` or root, writable by its owner alone and at most max_bytes long.
OwnedFile read_owned_file(const SafeFolder& folder, const std::string& name, uid_t user,
                          std::size_t max_bytes);

// Why the tree of the folder (the folder and everything below it, no link followed, a link
// judged as itself) is not root's alone: the first entry found that belongs to another user, or
// that is not a link and that its group or others may write; more than max_entries entries or
// a folder that cannot be read count as not root's. None when every entry is root's alone, so
// only root could have written any of it. Relative paths in the reason, shown printable.
std::optional<std::string> not_roots_alone(const SafeFolder& folder, std::size_t max_entries);

// Whether the folder holds an entry of that name, of any type (a link is not followed).
bool entry_exists(const SafeFolder& folder, const std::string& name);

// Why the folder is not one of `user`'s own that no one else may write in (owned by another,
// writable by its group or others), or none when it is: then only that user and root can have
// put anything there.
std::optional<std::string> owned_folder_refusal(const SafeFolder& folder, uid_t user);

// Unlinks the entry itself (a link goes, its target stays). Nothing there is not an error.
Status remove_entry(const SafeFolder& folder, const std::string& name);

// In a child process running as uid:gid with no other groups: reaches folder_path without
// following links, removes `name` there, creates it empty, then replaces it atomically with the
// bytes (temporary file, fsync, rename). ENOENT when the folder does not exist. The child is the
// user's to stop, so it gets `limit` to finish: then it is killed and the answer is ETIMEDOUT.
Status replace_file_as_user(uid_t uid, gid_t gid, const std::string& folder_path,
                            const std::string& name, std::string_view bytes,
                            std::chrono::milliseconds limit = std::chrono::seconds(5));

// A copy of the bytes as `name` in a new folder that only the caller can enter, made from
// folder_template (ending in "XXXXXX", as for mkdtemp), for a program that wants a path;
// remove_private_copy deletes it and its folder.
Result<std::string> make_private_copy(std::string_view bytes, std::string folder_template,
                                      const std::string& name);
void remove_private_copy(const std::string& path);

} // namespace cv::securefs
