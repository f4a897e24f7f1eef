// Helpers shared by the Trash and removal code of this folder.
#pragma once

#include "platform/base/result.h"
#include "platform/base/unique_fd.h"

#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace cv::trash_detail {

struct ParentAndName {
    std::string parent;
    std::string name;
};

// "/a/b/" gives {"/a", "b"}, "b" gives {".", "b"}; none for "/", "", or a last component of
// "." or "..", which name no single item.
std::optional<ParentAndName> split(const std::string& path);

// The folders from a top folder down to the one a depth-first walk is in. A level's entries are
// read whole when it is entered, and only the deepest levels keep their descriptor, so any depth
// costs a bounded number of descriptors and no stack. A level that was closed is opened again
// through the ".." of the level below it, and only while it is still the folder it was.
class FolderStack {
public:
    // Enters fd, the folder st, named name in the level above ("" for the top). With list, its
    // entries are read now; a failure to read them leaves the stack as it was.
    Status enter(UniqueFd fd, const struct stat& st, std::string name, bool list);
    // Leaves the deepest level, handing its descriptor to left when given. ESTALE when the level
    // above had to be opened again and is no longer the folder it was (it then has none).
    Status leave(UniqueFd* left = nullptr);
    bool empty() const { return levels_.empty(); }
    // Of the deepest level: its descriptor (-1 when it could not be opened again), its name in
    // the level above, and its next entry (nullptr once every entry was given; the text stays
    // valid until that level is left).
    int fd() const { return levels_.back().fd.get(); }
    const std::string& name() const { return levels_.back().name; }
    const char* next_entry();

private:
    struct Level {
        UniqueFd fd;
        std::string name;
        std::vector<char> names; // the entries, each ended by '\0'; moved, never copied
        std::size_t next = 0;
        dev_t dev = 0;
        ino_t ino = 0;
    };
    std::vector<Level> levels_;
    std::vector<char> buffer_;
};

// What remove_tree_at does with what it finds below its top.
struct TreeRemoval {
    // Whether an entry may go; one that may not stays, and so do the folders above it.
    std::function<bool(const struct stat&)> may_remove = [](const struct stat&) { return true; };
    // Removes one entry that is not a folder (its folder, its name, what lstat saw); when empty,
    // it is unlinked. An error keeps it.
    std::function<Status(int dir, const char* name, const struct stat& st)> remove_file;
    // Told each time the walk goes into a folder below the top (entered: its name and what lstat
    // saw; an error keeps that folder whole) and out of it again (left).
    std::function<Status(const char* name, const struct stat& st)> entered;
    std::function<void()> left;
    // For a copy of our own, whose folders may carry the modes of the originals: each folder is
    // made writable and searchable by its owner before it is emptied.
    bool make_writable = false;
};

// rm -rf of name inside the open folder parent, which must still be the item looked at as top
// (same device and inode). Never follows a link, never enters another file system; goes on after
// a failure and reports the first one.
Status remove_tree_at(int parent, const std::string& name, const struct stat& top,
                      const TreeRemoval& how = {});

} // namespace cv::trash_detail
