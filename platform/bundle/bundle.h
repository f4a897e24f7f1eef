// Bundles: a folder with Contents/Info.plist and Contents/Resources, read as NSBundle would.
#pragma once

#include "platform/fs/fs.h"
#include "platform/plist/plist.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace cv::bundle {

// The information list of the bundle at path (Contents/Info.plist), when path is a folder and the
// file holds a well-formed dictionary; otherwise none.
std::optional<plist::Value> info_dictionary(const std::string& bundle_path);

// The same information list, left in the parser's form: for readers that want a few keys.
std::optional<plist::Document> info_document(const std::string& bundle_path,
                                             const plist::Limits& limits = {});

// The same for the bundle named bundle_name inside folder.
std::optional<plist::Document> info_document(const fs::Folder& folder,
                                             const std::string& bundle_name,
                                             const plist::Limits& limits = {});

// pathForResource:ofType: in Contents/Resources. With an empty type only a file of exactly that
// name matches. None when nothing is there or when the name would reach outside the folder.
std::optional<std::string> path_for_resource(const std::string& bundle_path,
                                             const std::string& name, const std::string& type);
// The file name that path_for_resource looks for in Contents/Resources, without looking: none
// when the name would reach outside the folder.
std::optional<std::string> resource_file_name(const std::string& name, const std::string& type);

// A bundle carried inside another one.
struct NestedBundle {
    std::string path;
    std::string identifier;
    // An app extension's: the extension point it serves (NSExtension's
    // "NSExtensionPointIdentifier", or EXAppExtensionAttributes' "EXExtensionPointIdentifier").
    std::string extension_point;
    std::string executable; // "CFBundleExecutable", as it stands in the list
};

// The folders inside a bundle where the system finds the bundles it carries: plug-ins and app
// extensions (PlugIns, and Extensions for those of ExtensionKit), login items, XPC services,
// helper applications and privileged tools.
inline constexpr const char* kNestedBundleFolders[] = {
    "Contents/PlugIns",     "Contents/Extensions", "Contents/Library/LoginItems",
    "Contents/XPCServices", "Contents/Helpers",    "Contents/Library/LaunchServices"};

// The identifiers of the bundles directly inside those folders, in folder order: the
// "CFBundleIdentifier" of each bundle's information list, and for a privileged tool (a plain file
// in Contents/Library/LaunchServices) its file name, which the system requires to be its
// identifier. No symbolic link is followed on the way, and at most max_per_folder entries of a
// folder are looked at, so a bundle cannot send the reader elsewhere or keep it busy.
std::vector<NestedBundle> nested_bundles(const std::string& bundle_path,
                                         std::size_t max_per_folder = 256);

// The real folders directly inside the bundle's Contents (links are none), from one listing;
// none when the bundle or its Contents is not itself a real folder.
std::optional<std::vector<std::string>> contents_folders(const std::string& bundle_path);
// A bundle's Contents held open with the real folders directly inside it, for a reader that
// wants several of its parts: each is reached from the open folder, never by the bundle's path
// again, and never through a link at the bundle or at Contents.
struct OpenContents {
    fs::Folder folder;
    std::vector<std::string> folders; // as contents_folders gives them
};
// None when the bundle or its Contents is no real folder, or Contents cannot be listed: a reader
// then reads by path as before.
std::optional<OpenContents> open_contents(const std::string& bundle_path);
// info_document of the bundle whose Contents is open.
std::optional<plist::Document> info_document(const OpenContents& contents,
                                             const plist::Limits& limits = {});
// nested_bundles for a bundle whose Contents folders were just listed (contents_folders), so
// that a reader that wants more of Contents lists it once.
std::vector<NestedBundle> nested_bundles(const std::string& bundle_path,
                                         const std::vector<std::string>& contents_folders,
                                         std::size_t max_per_folder = 256);

} // namespace cv::bundle
