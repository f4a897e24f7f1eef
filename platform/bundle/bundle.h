// Bundles: a folder with Contents/Info.plist and Contents/Resources, read as NSBundle would.
#pragma once

#include "platform/plist/plist.h"

#include <optional>
#include <string>

namespace cv::bundle {

// The information list of the bundle at path (Contents/Info.plist), when path is a folder and the
// file holds a well-formed dictionary; otherwise none.
std::optional<plist::Value> info_dictionary(const std::string& bundle_path);

// The same information list, left in the parser's form: for readers that want a few keys.
std::optional<plist::Document> info_document(const std::string& bundle_path);

// pathForResource:ofType: in Contents/Resources. With an empty type only a file of exactly that
// name matches. None when nothing is there or when the name would reach outside the folder.
std::optional<std::string> path_for_resource(const std::string& bundle_path,
                                             const std::string& name, const std::string& type);

} // namespace cv::bundle
