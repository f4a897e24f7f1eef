#include "platform/bundle/bundle.h"

#include "platform/fs/fs.h"

namespace cv::bundle {

std::optional<plist::Value> info_dictionary(const std::string& bundle_path) {
    auto info = plist::read_file(bundle_path + "/Contents/Info.plist");
    if (!info || info->as_dict() == nullptr) {
        return std::nullopt;
    }
    return info;
}

std::optional<plist::Document> info_document(const std::string& bundle_path) {
    auto info = plist::Document::read_file(bundle_path + "/Contents/Info.plist");
    if (!info || !info->is_dict()) {
        return std::nullopt;
    }
    return info;
}

std::optional<std::string> path_for_resource(const std::string& bundle_path,
                                             const std::string& name, const std::string& type) {
    // Resource names come from the bundle's own information list: keep them inside Resources.
    const auto escapes = [](const std::string& s) {
        return s.find('/') != std::string::npos || s.find('\0') != std::string::npos;
    };
    if (name.empty() || name == "." || name == ".." || escapes(name) || escapes(type)) {
        return std::nullopt;
    }
    std::string path = bundle_path + "/Contents/Resources/" + name;
    if (!type.empty()) {
        path += "." + type;
    }
    if (!fs::is_regular_file(path)) {
        return std::nullopt;
    }
    return path;
}

} // namespace cv::bundle
