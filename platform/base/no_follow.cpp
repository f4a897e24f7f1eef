/*
 * Splits a path into components and opens them one after another, each relative to the folder
 * opened before it.
 */
#include "platform/base/no_follow.h"

#include <cerrno>
#include <fcntl.h>

namespace cv {

std::vector<std::string> path_parts(std::string_view path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        const std::string_view part = path.substr(start, end - start);
        if (!part.empty() && part != ".") {
            parts.emplace_back(part);
        }
        // After the last component end is path.size(), so start passes it and the loop ends.
        start = end + 1;
    }
    return parts;
}

UniqueFd open_parts_no_follow(bool absolute, const std::vector<std::string>& parts, int flags) {
    const int folder_flags = flags | O_DIRECTORY | O_CLOEXEC;
    UniqueFd fd(::open(absolute ? "/" : ".", folder_flags));
    for (const std::string& part : parts) {
        if (!fd.valid()) {
            break;
        }
        // openat runs before the assignment closes the parent folder, and that close leaves
        // openat's errno intact.
        fd = UniqueFd(::openat(fd.get(), part.c_str(), folder_flags | O_NOFOLLOW));
    }
    return fd;
}

UniqueFd open_folder_no_follow(std::string_view path, int flags) {
    // Without this an empty path would give no parts and open the working folder.
    if (path.empty()) {
        errno = ENOENT;
        return UniqueFd();
    }
    return open_parts_no_follow(path.front() == '/', path_parts(path), flags);
}

} // namespace cv
