// The workspace's recycle operation: move an item into the acting account's Trash, which is its
// home folder (from the password database) + "/.Trash".
#pragma once

#include "platform/base/result.h"

#include <string>

namespace cv::trash {

// home + "/.Trash" of the calling user.
std::string trash_folder();

// Moves the item at path (a final link itself, not its target; a link in the folders above it
// is refused) into the Trash and answers where it went. An earlier entry of the same name is
// never replaced: the newcomer gets "name 2.ext", "name 3.ext", ... Across file systems the
// item is copied to a hidden name in the Trash, verified (every file read back and compared),
// given its final name, and only then removed from where it was, and then only what was copied
// and has not changed since; when anything fails before that point the copy is discarded and
// the item stays untouched.
Result<std::string> move_to_trash(const std::string& path);

} // namespace cv::trash
