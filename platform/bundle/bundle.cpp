/*
 * Reads a bundle's information list, finds its resources and lists the bundles and tools it
 * carries. The readers come in two forms, by the bundle's path or from a folder already held open.
 * For nested bundles, contents_folders lists the real folders of Contents once, and nested_bundles
 * uses that list to skip known places that are not there before it looks at single items. What
 * cannot be read or has the wrong form is reported as none or left out, without an error text.
 */
#include "platform/bundle/bundle.h"

#include "platform/fs/fs.h"

#include <algorithm>
#include <string_view>

namespace cv::bundle {

std::optional<plist::Value> info_dictionary(const std::string& bundle_path) {
    auto info = plist::read_file(bundle_path + "/Contents/Info.plist");
    // A list that parses but whose top value is no dictionary counts as no list.
    if (!info || info->as_dict() == nullptr) {
        return std::nullopt;
    }
    return info;
}

std::optional<plist::Document> info_document(const std::string& bundle_path,
                                             const plist::Limits& limits) {
    auto info = plist::Document::read_file(bundle_path + "/Contents/Info.plist", limits);
    if (!info || !info->is_dict()) {
        return std::nullopt;
    }
    return info;
}

// The list is looked up from the open folder, so the folder's own path is not needed here.
std::optional<plist::Document> info_document(const fs::Folder& folder,
                                             const std::string& bundle_name,
                                             const plist::Limits& limits) {
    auto info = plist::Document::read_file(folder, bundle_name + "/Contents/Info.plist", limits);
    if (!info || !info->is_dict()) {
        return std::nullopt;
    }
    return info;
}

namespace {

constexpr std::string_view kResources = "/Contents/Resources/";

} // namespace

// Resource names come from the bundle's own information list: keep them inside Resources.
std::optional<std::string> resource_file_name(const std::string& name, const std::string& type) {
    // A slash would lead into another folder, and a NUL would cut the path short when it reaches a
    // system call.
    const auto escapes = [](const std::string& s) {
        return s.find('/') != std::string::npos || s.find('\0') != std::string::npos;
    };
    if (name.empty() || name == "." || name == ".." || escapes(name) || escapes(type)) {
        return std::nullopt;
    }
    // The type is appended after a dot: "icon" and "icns" give "icon.icns", while an empty type
    // leaves "icon" without a trailing dot.
    return type.empty() ? name : name + "." + type;
}

std::optional<std::string> path_for_resource(const std::string& bundle_path,
                                             const std::string& name, const std::string& type) {
    const auto file = resource_file_name(name, type);
    if (!file) {
        return std::nullopt;
    }
    std::string path = bundle_path;
    path += kResources;
    path += *file;
    if (!fs::is_regular_file(path)) {
        return std::nullopt;
    }
    return path;
}

namespace {

// An item whose attributes cannot be read counts as not being of the type.
bool is_real(const std::string& path, fs::FileType type) {
    const auto attributes = fs::attributes(path);
    return attributes && attributes->type == type;
}

// NSExtension is asked first and wins when both keys are present; with neither the result is
// empty, as for a bundle that is no app extension.
std::string extension_point(const plist::Document& info) {
    static constexpr const char* kAppExtension[] = {"NSExtension", "NSExtensionPointIdentifier"};
    static constexpr const char* kExtensionKit[] = {"EXAppExtensionAttributes",
                                                    "EXExtensionPointIdentifier"};
    if (auto point = info.find_string_at(kAppExtension)) {
        return std::move(*point);
    }
    return info.find_string_at(kExtensionKit).value_or("");
}

bool among(const std::vector<std::string>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The real folders directly inside path, from one listing of it: a look at each name would cost
// a failed one for every folder a bundle does not have. Where the listing does not tell the
// type, the item itself is looked at (never through a link).
std::vector<std::string> real_folders_in(const std::string& path) {
    std::vector<std::string> folders;
    auto entries = fs::list_directory_entries(path);
    // A folder that cannot be listed looks the same as an empty one to the caller.
    if (!entries) {
        return folders;
    }
    for (fs::ListedEntry& entry : *entries) {
        const bool folder = entry.type ? *entry.type == fs::FileType::Directory
                                       : is_real(path + "/" + entry.name, fs::FileType::Directory);
        if (folder) {
            folders.push_back(std::move(entry.name));
        }
    }
    return folders;
}

} // namespace

// None means that the bundle or Contents is no real folder; a Contents that is one but cannot be
// listed gives an empty list instead.
std::optional<std::vector<std::string>> contents_folders(const std::string& bundle_path) {
    const std::string contents = bundle_path + "/Contents";
    if (!is_real(bundle_path, fs::FileType::Directory) ||
        !is_real(contents, fs::FileType::Directory)) {
        return std::nullopt;
    }
    return real_folders_in(contents);
}

std::optional<OpenContents> open_contents(const std::string& bundle_path) {
    auto listed = fs::list_real_folder(bundle_path, "Contents");
    if (!listed) {
        return std::nullopt;
    }
    // The folder is moved out of the listing first, so the lookups below must go through
    // out.folder; the entries are a separate member and still valid.
    OpenContents out{std::move(listed->folder), {}};
    for (fs::ListedEntry& entry : listed->entries) {
        bool folder = entry.type == fs::FileType::Directory;
        // An unknown type compares unequal to Directory above, so it needs this look at the item
        // itself.
        if (!entry.type) {
            const auto attributes = out.folder.attributes(entry.name);
            folder = attributes && attributes->type == fs::FileType::Directory;
        }
        if (folder) {
            out.folders.push_back(std::move(entry.name));
        }
    }
    return out;
}

std::optional<plist::Document> info_document(const OpenContents& contents,
                                             const plist::Limits& limits) {
    auto info = plist::Document::read_file(contents.folder, "Info.plist", limits);
    if (!info || !info->is_dict()) {
        return std::nullopt;
    }
    return info;
}

std::vector<NestedBundle> nested_bundles(const std::string& bundle_path,
                                         std::size_t max_per_folder) {
    const auto folders = contents_folders(bundle_path);
    return folders ? nested_bundles(bundle_path, *folders, max_per_folder)
                   : std::vector<NestedBundle>{};
}

// The list in in_contents has to belong to the same bundle: a folder missing from it is skipped
// without a look at the disk, and neither the bundle nor Contents is checked again here.
std::vector<NestedBundle> nested_bundles(const std::string& bundle_path,
                                         const std::vector<std::string>& in_contents,
                                         std::size_t max_per_folder) {
    std::vector<NestedBundle> found;
    constexpr std::string_view kContents = "Contents/";
    constexpr std::string_view kLibrary = "Library/";
    // Contents/Library too must be a real folder.
    const std::vector<std::string> in_library =
        among(in_contents, "Library") ? real_folders_in(bundle_path + "/Contents/Library")
                                      : std::vector<std::string>{};
    for (const std::string_view relative : kNestedBundleFolders) {
        // Cuts the path down to the name to search for: "Contents/Library/LoginItems" becomes
        // "Library/LoginItems" and then "LoginItems", sought in in_library, while
        // "Contents/PlugIns" becomes "PlugIns", sought in in_contents.
        const std::string_view rest = relative.substr(kContents.size());
        const bool there = rest.starts_with(kLibrary)
                               ? among(in_library, rest.substr(kLibrary.size()))
                               : among(in_contents, rest);
        if (!there) {
            continue;
        }
        const std::string folder = bundle_path + "/" + std::string(relative);
        auto names = fs::list_directory(folder);
        if (!names) {
            continue;
        }
        // This folder holds plain files instead of bundles, so its items take a branch of their
        // own, with the file name as identifier.
        const bool tools = relative == "Contents/Library/LaunchServices";
        std::size_t looked = 0;
        for (const std::string& name : *names) {
            // Counts every name, also those skipped below, so the cap limits the work done and not
            // just the results. With a cap of 256 the 257th name ends this folder, and the next
            // folder starts again at zero.
            if (++looked > max_per_folder) {
                break;
            }
            const std::string path = folder + "/" + name;
            if (tools) {
                if (is_real(path, fs::FileType::Regular)) {
                    found.push_back(NestedBundle{path, name, {}, {}});
                }
                continue;
            }
            // Each level is checked from the outside in, so the list is opened only after the
            // item, its Contents and the list itself were seen as real.
            if (!is_real(path, fs::FileType::Directory) ||
                !is_real(path + "/Contents", fs::FileType::Directory) ||
                !is_real(path + "/Contents/Info.plist", fs::FileType::Regular)) {
                continue;
            }
            const auto info = info_document(path);
            auto identifier = info ? info->find_string("CFBundleIdentifier") : std::nullopt;
            // A bundle without an identifier is left out, whereas a missing extension point or
            // executable only leaves an empty string.
            if (identifier && !identifier->empty()) {
                found.push_back(NestedBundle{path, std::move(*identifier), extension_point(*info),
                                             info->find_string("CFBundleExecutable").value_or("")});
            }
        }
    }
    return found;
}

} // namespace cv::bundle
