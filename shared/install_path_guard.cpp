#include "shared/install_path_guard.h"

#include "platform/text/text.h"

#include <string>
#include <vector>

namespace cv {

bool is_allowed_install_path(std::string_view path) {
    if (text::contains(path, "Adobe Creative Cloud") || text::contains(path, "/Autodesk/")) {
        return true;
    }
    const std::vector<std::string> components = text::path_components(path);
    if (components.size() < 3) {
        return false;
    }
    const std::string& folder = components[components.size() - 2];
    const std::string& above = components[components.size() - 3];
    return text::equals(folder, "Applications") || text::equals(above, "Applications") ||
           text::equals(folder, "Desktop") || text::equals(folder, "PreferencePanes");
}

bool is_plain_absolute_path(std::string_view path) {
    if (path.size() < 2 || path.front() != '/' || path.back() == '/' ||
        path.find('\0') != std::string_view::npos) {
        return false;
    }
    std::size_t start = 1;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        const std::string_view part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") {
            return false;
        }
        start = end + 1;
    }
    return true;
}

bool is_in_another_home(std::string_view path, std::string_view own_home) {
    const bool own =
        !own_home.empty() && own_home != "/" && text::is_within_ascii_ignoring_case(path, own_home);
    if (own) {
        return false;
    }
    if (text::is_within_ascii_ignoring_case(path, "/private/var/root")) {
        return true;
    }
    constexpr std::string_view users = "/Users/";
    if (path.size() <= users.size() ||
        !text::equals_ascii_ignoring_case(path.substr(0, users.size()), users)) {
        return false;
    }
    // "/Users/x/..." with x not empty names the home "/Users/x".
    return path[users.size()] != '/';
}

} // namespace cv
