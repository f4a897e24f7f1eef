// Permanent removal that stays where it was pointed: it never follows a symbolic link (not even
// in the folders above the item), never changes the mode of a link's target and never enters
// another mounted file system.
#pragma once

#include "platform/base/result.h"

#include <string>
#include <sys/types.h>

namespace cv::removal {

// rm -rf of one item: a link or file is unlinked, a folder emptied depth first and removed.
// Folders on another device than the item are left alone (so their parents stay too). Goes on
// after a failure and reports the first one; nothing at path is an error (ENOENT).
Status remove_tree(const std::string& path);

// chmod of the item itself; a symbolic link is refused (its target is never touched).
Status set_mode_no_follow(const std::string& path, mode_t mode);

// rmdir: only a folder that is empty at that moment goes.
Status remove_empty_directory(const std::string& path);

} // namespace cv::removal
