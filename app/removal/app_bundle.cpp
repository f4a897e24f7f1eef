/*
 * Works out the bundle folder from the executable's path by cutting components off its end, then
 * derives the Contents path from it by text alone.
 */
#include "app/removal/app_bundle.h"

#include "platform/diskio/diskio.h"
#include "platform/text/text.h"

#include <vector>

namespace cv {

std::string main_bundle_path() {
    const auto exe = diskio::executable_path();
    if (!exe) {
        return "/";
    }
    std::vector<std::string> parts = text::path_components(*exe);
    parts.pop_back(); // the executable
    const std::size_t n = parts.size();
    // Both names must match and something must remain above them:
    // /Applications/X.app/Contents/MacOS/X ends as /Applications/X.app, while /opt/tools/X stays
    // at /opt/tools.
    if (n >= 3 && parts[n - 1] == "MacOS" && parts[n - 2] == "Contents") {
        parts.resize(n - 2);
    }
    std::string path;
    for (const std::string& part : parts) {
        path = path.empty() ? part : text::append_path_component(path, part);
    }
    return path.empty() ? "/" : path;
}

std::string contents_path_of(const std::string& bundle_path) {
    return text::append_path_component(bundle_path, "Contents");
}

std::string main_bundle_contents_path() {
    return contents_path_of(main_bundle_path());
}

} // namespace cv
