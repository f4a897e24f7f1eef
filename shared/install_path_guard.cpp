/*
 * Judges whether an install path may be touched, first by its spelling and then by facts about the
 * real place. Three of the functions look at text alone; install_place_refusal takes a folder the
 * caller has already resolved, with the owners found on disk, and answers with a sentence saying
 * why it refuses. The path itself is not opened here and no state is kept between calls, so an
 * answer is only as current as what was passed in.
 */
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
    // The last component is the item itself, so /Applications/Tools/Foo.app has the folder "Tools"
    // and above it "Applications", and passes by the second test.
    const std::string& folder = components[components.size() - 2];
    const std::string& above = components[components.size() - 3];
    return text::equals(folder, "Applications") || text::equals(above, "Applications") ||
           text::equals(folder, "Desktop") || text::equals(folder, "PreferencePanes");
}

bool is_plain_absolute_path(std::string_view path) {
    // "" and "/" fail the length test. A NUL is refused because a C path call would stop there and
    // act on a shorter path than the one judged.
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
    // The own home is tested first, since it usually lies in /Users too and would be taken for
    // another's. An empty home or "/" does not count: every absolute path lies inside "/".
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

std::optional<std::string> install_place_refusal(const InstallPlace& place, uid_t user,
                                                 std::string_view home) {
    const std::size_t slash = place.path.rfind('/');
    if (slash == std::string::npos || slash == 0) {
        return "FilePath " + place.path + " is not in a folder applications are installed in";
    }
    const std::string folder = place.path.substr(0, slash);
    const std::string own = std::string(home);
    const bool has_home = !own.empty() && own != "/";

    std::vector<std::string> scanned = {"/Applications", "/Library/PreferencePanes"};
    std::vector<std::string> family_parents = {"/Applications", "/Applications/Utilities", "/opt"};
    if (has_home) {
        for (const char* sub : {"/Applications", "/Desktop", "/Library/PreferencePanes"}) {
            scanned.push_back(own + sub);
        }
        family_parents.push_back(own + "/Applications");
    }
    bool known = false;
    for (const auto& root : scanned) {
        known = known || text::equals_ascii_ignoring_case(folder, root);
    }
    // One folder below /Applications, as the inventory's sub-folder scan finds them.
    constexpr std::string_view apps = "/Applications/";
    // A further slash after "/Applications/" means a deeper folder: /Applications/Tools is
    // accepted here, /Applications/Tools/Old is not.
    if (folder.size() > apps.size() &&
        text::equals_ascii_ignoring_case(std::string_view(folder).substr(0, apps.size()), apps) &&
        folder.find('/', apps.size()) == std::string::npos) {
        known = true;
    }
    for (const auto& parent : family_parents) {
        for (const char* family : {"/Adobe Creative Cloud", "/Autodesk"}) {
            known = known || text::is_within_ascii_ignoring_case(folder, parent + family);
        }
    }
    if (!known) {
        return "FilePath " + place.path + " is not in a folder applications are installed in";
    }
    auto ours = [user](uid_t owner) { return owner == 0 || owner == user; };
    // A folder without a known owner is refused, while an item without one passes below, as
    // nothing is at that path. The folder counts as much as the item because its owner can swap
    // what it holds.
    if (!place.folder_owner || !ours(*place.folder_owner)) {
        return "FilePath " + place.path + " lies in a folder of another user";
    }
    if (place.item_owner && !ours(*place.item_owner)) {
        return "FilePath " + place.path + " belongs to another user";
    }
    return std::nullopt;
}

} // namespace cv
