// The workspace's recycle operation: move an item into the acting account's Trash, which is its
// home folder (from the password database) + "/.Trash".
#pragma once

#include "platform/base/result.h"

#include <functional>
#include <string>

namespace cv::trash {

// home + "/.Trash" of the calling user.
std::string trash_folder();

// Moves the item at path (a final link itself, not its target; a link in the folders above it
// is refused) into the Trash and answers where it went. An earlier entry of the same name is
// never replaced: the newcomer gets "name 2.ext", "name 3.ext", ... Across file systems the
// item is copied to a hidden name in the Trash, verified (every file read back and compared),
// given its final name, moved aside under a hidden name in its own folder, and only then
// removed, and then only what still holds what was copied: each file is compared with its copy
// again while no one else has it open (a file open elsewhere, where a write could still land,
// stays, and so does one that someone opens while it is being removed). When anything fails
// before that point the copy is discarded and the item stays untouched; what stays of a folder
// goes back under its name. Any depth of tree is copied and removed. The first move of each run
// removes the hidden copies that interrupted moves left in the Trash.
Result<std::string> move_to_trash(const std::string& path);

namespace testing {
// Called with the item's path for each of its files across file systems once the file is held
// under the lease and found to be its copy, while it still has its name: where an open by that
// name waits, and a write was lost.
void set_before_unlink(std::function<void(const std::string& path)> hook);
} // namespace testing

} // namespace cv::trash
