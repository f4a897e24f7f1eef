// Helpers shared by the Trash and removal code of this folder.
#pragma once

#include "platform/base/result.h"
#include "platform/base/unique_fd.h"

#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace cv::trash_detail {

struct ParentAndName {
    std::string parent;
    std::string name;
};

// "/a/b/" gives {"/a", "b"}, "b" gives {".", "b"}; none for "/", "", or a last component of
// "." or "..", which name no single item.
std::optional<ParentAndName> split(const std::string& path);

// Removes one entry that is not a folder: dir, its name, what lstat saw. An error keeps it.
using RemoveFile = std::function<Status(int dir, const char* name, const struct stat& st)>;

// rm -rf of name inside the open folder parent, which must still be the item looked at as top
// (same device and inode). An entry for which may_remove answers NO stays, and so do the
// folders above it; entries that are not folders go through remove_file when it is given,
// else they are unlinked. Never follows a link, never enters another file system.
Status remove_tree_at(int parent, const std::string& name, const struct stat& top,
                      const std::function<bool(const struct stat&)>& may_remove,
                      const RemoveFile& remove_file = {});

} // namespace cv::trash_detail
