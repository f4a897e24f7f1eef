#include "app/removal/full_disk_access.h"

#include "platform/fs/fs.h"
#include "platform/text/text.h"

namespace cv {

std::array<std::string, 2> full_disk_access_probes(const std::string& home) {
    // Joined as a path: the home folder text has no trailing separator.
    return {text::append_path_component(home, "Library/Safari/CloudTabs.db"),
            "/Library/Preferences/com.apple.TimeMachine.plist"};
}

bool full_disk_access_granted(const std::string& home) {
    for (const std::string& probe : full_disk_access_probes(home)) {
        if (fs::exists_following_links(probe) && fs::read_whole_file(probe).ok()) {
            return true;
        }
    }
    return false;
}

} // namespace cv
