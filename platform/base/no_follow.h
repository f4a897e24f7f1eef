// Reaching a folder without following any symbolic link on the way, shared by the layers that
// act for root in folders a user can write (securefs, trash).
#pragma once

#include "platform/base/unique_fd.h"

#include <string>
#include <string_view>
#include <vector>

namespace cv {

// The non-empty components of a path, "." dropped ("/a//./b/" gives {"a", "b"}); ".." is kept.
std::vector<std::string> path_parts(std::string_view path);

// Opens the folder the parts lead to from "/" (absolute) or the working folder, one component
// at a time with O_NOFOLLOW, so a folder swapped for a link after a check is never entered.
// flags is O_PATH or O_RDONLY (plus anything else openat takes); O_DIRECTORY, O_NOFOLLOW and
// O_CLOEXEC are always added. Invalid with errno set on failure: ELOOP or ENOTDIR for a link
// or a file on the way. Makes only system calls, so a forked child may use it.
UniqueFd open_parts_no_follow(bool absolute, const std::vector<std::string>& parts, int flags);

// The same for a path text.
UniqueFd open_folder_no_follow(std::string_view path, int flags);

} // namespace cv
