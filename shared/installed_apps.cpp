#include "shared/installed_apps.h"

#include "platform/bundle/bundle.h"
#include "platform/bundle/embedded.h"
#include "platform/fs/fs.h"
#include "platform/plist/plist.h"
#include "platform/text/text.h"
#include "shared/safety.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace cv::leftovers {
namespace {

void add_identifier(std::vector<std::string>& ids, const std::string& id) {
    if (label_count(id) == 0) {
        return;
    }
    const bool seen = std::any_of(ids.begin(), ids.end(),
                                  [&](const std::string& other) { return same_name(other, id); });
    if (!seen) {
        ids.push_back(id);
    }
}

void add_name(std::vector<std::string>& names, const std::string& name) {
    if (name.empty() || name == "N/A") {
        return;
    }
    if (std::none_of(names.begin(), names.end(),
                     [&](const std::string& n) { return same_name(n, name); })) {
        names.push_back(name);
    }
}

bool is_real_folder(const std::string& path) {
    const auto attributes = fs::attributes(path);
    return attributes && attributes->type == fs::FileType::Directory;
}

bool starts_with_ignoring_case(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() &&
           text::equals_ascii_ignoring_case(s.substr(0, prefix.size()), prefix);
}

// ".TEAMID12AB" as issued (ten capitals or digits), or "group.", before a group's identifier.
std::size_t group_prefix_length(std::string_view group) {
    if (starts_with_ignoring_case(group, "group.")) {
        return 6;
    }
    if (group.size() > 11 && group[10] == '.' &&
        std::all_of(group.begin(), group.begin() + 10,
                    [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); })) {
        return 11;
    }
    return 0;
}

// The application groups in the entitlements the bundle's executable carries, when it carries
// any. The executable's name is the bundle's word: one name inside Contents/MacOS, reached
// without a link.
std::vector<std::string> application_groups(const std::string& bundle_path,
                                            const std::string& executable) {
    std::vector<std::string> groups;
    const std::string macos = bundle_path + "/Contents/MacOS";
    if (!is_single_name(executable) || !is_real_folder(bundle_path + "/Contents") ||
        !is_real_folder(macos)) {
        return groups;
    }
    const auto bytes = bundle::embedded_section_of_file(
        macos + "/" + executable, bundle::kEntitlementsSection, plist::Limits{}.max_bytes);
    if (!bytes) {
        return groups;
    }
    const auto entitlements = plist::parse(*bytes);
    const plist::Value* listed =
        entitlements ? entitlements->find("com.apple.security.application-groups") : nullptr;
    const plist::Array* array = listed != nullptr ? listed->as_array() : nullptr;
    if (array == nullptr) {
        return groups;
    }
    for (const plist::Value& v : *array) {
        if (const std::string* group = v.as_string()) {
            groups.push_back(*group);
        }
    }
    return groups;
}

// An identifier the application declares for itself: never one of Apple's, whose extension
// points and groups are the system's, not the application's.
void add_declared(std::vector<std::string>& ids, const std::string& id) {
    if (!starts_with_ignoring_case(id, "com.apple.")) {
        add_identifier(ids, id);
    }
}

// The bundles inside, and what the application declares for its extensions and app groups: the
// points its extensions serve and the groups in its entitlements and theirs, each with its team
// or "group." prefix and without.
void add_nested(Application& app, const std::string& executable) {
    const std::vector<bundle::NestedBundle> nested = bundle::nested_bundles(app.install_path);
    for (const bundle::NestedBundle& b : nested) {
        add_identifier(app.identifiers, b.identifier);
    }
    app.tool_identifiers = app.identifiers;
    std::vector<std::string> groups = application_groups(app.install_path, executable);
    for (const bundle::NestedBundle& b : nested) {
        const bool extension = b.path.starts_with(app.install_path + "/Contents/PlugIns/") ||
                               b.path.starts_with(app.install_path + "/Contents/Extensions/");
        if (!extension) {
            continue;
        }
        if (!b.extension_point.empty()) {
            add_declared(app.identifiers, b.extension_point);
        }
        for (std::string& group : application_groups(b.path, b.executable)) {
            groups.push_back(std::move(group));
        }
    }
    for (const std::string& group : groups) {
        const std::size_t prefix = group_prefix_length(group);
        if (starts_with_ignoring_case(std::string_view(group).substr(prefix), "com.apple.")) {
            continue;
        }
        add_declared(app.identifiers, group);
        if (prefix > 0) {
            add_declared(app.identifiers, group.substr(prefix));
        }
    }
}

// Where a scan notes what it could not read; nowhere for the scans that need not know.
using UnreadList = std::vector<Unread>*;

void note(UnreadList unread, std::string path, std::string why) {
    if (unread != nullptr) {
        unread->push_back(Unread{std::move(path), std::move(why)});
    }
}

void note_walk(UnreadList unread, const std::string& root, const fs::WalkReport& walked) {
    if (walked.unreadable > 0) {
        const std::string first =
            walked.first_unreadable.empty() ? root : root + "/" + walked.first_unreadable;
        note(unread, first, std::strerror(walked.first_unreadable_error));
    }
    if (walked.unreached > 0) {
        note(unread, root + "/" + walked.first_unreached, "could not be reached");
    }
}

Application read_installed(const std::string& path, UnreadList unread = nullptr) {
    Application app;
    app.install_path = path;
    std::string executable;
    if (const auto info = bundle::info_document(path)) {
        const auto values =
            info->find_strings({"CFBundleIdentifier", "CFBundleName", "CFBundleExecutable"});
        if (values[0]) {
            add_identifier(app.identifiers, *values[0]);
        }
        if (values[1]) {
            add_name(app.names, *values[1]);
        }
        if (values[2]) {
            add_name(app.names, *values[2]);
            executable = *values[2];
        }
    }
    add_nested(app, executable);
    if (app.identifiers.empty() && unread != nullptr) {
        // A list that is there and cannot be read names an identifier nobody knows.
        const std::string info = path + "/Contents/Info.plist";
        const Status read = fs::read_whole_file(info);
        if (!read && read.error().code != ENOENT && read.error().code != ENOTDIR) {
            note(unread, info, std::strerror(read.error().code));
        }
    }
    return app;
}

bool has_extension(const std::string& name, std::string_view extension) {
    const std::string ext = text::path_extension(name);
    return ext.size() == extension.size() &&
           std::equal(ext.begin(), ext.end(), extension.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

void scan_folder(const std::string& root, std::string_view extension, std::vector<Application>& out,
                 UnreadList unread) {
    auto names = fs::list_directory(root);
    if (!names) {
        if (names.error().code != ENOENT && names.error().code != ENOTDIR) {
            note(unread, root, std::strerror(names.error().code));
        }
        return;
    }
    for (const std::string& name : *names) {
        const std::string path = text::append_path_component(root, name);
        if (!has_extension(name, extension) || fs::is_symbolic_link_or_alias(path)) {
            continue;
        }
        out.push_back(read_installed(path, unread));
    }
}

// Every application bundle at any depth below root, the bundles themselves not entered (the
// bundles inside one are its own, read with it). The walk follows no link.
void scan_tree(const std::string& root, std::vector<Application>& out, UnreadList unread) {
    std::vector<std::string> bundles;
    const fs::WalkReport walked = fs::walk(root, [&](const fs::WalkItem& item) {
        if (item.type != fs::FileType::Directory) {
            return fs::WalkAction::SkipDescendants;
        }
        const std::string relative(item.relative_path);
        if (has_extension(relative, "app")) {
            bundles.push_back(root + "/" + relative);
            return fs::WalkAction::SkipDescendants;
        }
        return fs::WalkAction::Descend;
    });
    note_walk(unread, root, walked);
    for (const std::string& path : bundles) {
        out.push_back(read_installed(path, unread));
    }
}

void scan_at_depth(const std::string& root, unsigned depth, std::vector<Application>& out,
                   UnreadList unread) {
    std::vector<std::string> folders;
    const fs::WalkReport walked = fs::walk(root, [&](const fs::WalkItem& item) {
        if (item.depth > depth) {
            return fs::WalkAction::SkipDescendants;
        }
        if (item.depth == depth && item.type == fs::FileType::Directory &&
            !has_extension(std::string(item.relative_path), "app")) {
            folders.push_back(root + "/" + std::string(item.relative_path));
        }
        return item.depth < depth ? fs::WalkAction::Descend : fs::WalkAction::SkipDescendants;
    });
    note_walk(unread, root, walked);
    for (const std::string& folder : folders) {
        scan_folder(folder, "app", out, unread);
    }
}

std::vector<Application> scan_installed(const std::vector<std::string>& homes, UnreadList unread) {
    std::vector<Application> out;
    // The applications folders at any depth: what the inventory lists and what it does not
    // (~/Applications/JetBrains Toolbox/PyCharm CE.app) claims alike.
    scan_tree("/Applications", out, unread);
    scan_at_depth("/opt/Autodesk", 2, out, unread);
    scan_tree("/System/Applications", out, unread);
    for (const std::string& home : homes) {
        scan_tree(text::append_path_component(home, "Applications"), out, unread);
        scan_folder(text::append_path_component(home, "Desktop"), "app", out, unread);
    }
    scan_folder("/Library/PreferencePanes", "prefPane", out, unread);
    for (const std::string& home : homes) {
        scan_folder(text::append_path_component(home, "Library/PreferencePanes"), "prefPane", out,
                    unread);
    }
    return out;
}

} // namespace

Application read_application(const std::string& install_path, const std::string& name,
                             const std::string& publisher) {
    Application app;
    app.install_path = install_path;
    add_identifier(app.identifiers, publisher);
    add_name(app.names, name);
    std::string executable;
    std::vector<std::string> blessed;
    if (const auto info = bundle::info_document(install_path)) {
        if (auto listed = info->find_string("CFBundleExecutable")) {
            add_name(app.names, *listed);
            executable = std::move(*listed);
        }
        // The tools the application may install as root name themselves here.
        const auto value = info->to_value();
        const plist::Value* tools = value ? value->find("SMPrivilegedExecutables") : nullptr;
        if (const plist::Dict* named = tools != nullptr ? tools->as_dict() : nullptr) {
            for (const auto& [tool, requirement] : *named) {
                blessed.push_back(tool);
            }
        }
    }
    add_nested(app, executable);
    for (const std::string& tool : blessed) {
        add_identifier(app.tool_identifiers, tool);
    }
    return app;
}

std::vector<Application> installed_applications(const std::vector<std::string>& homes) {
    return scan_installed(homes, nullptr);
}

std::vector<Application> installed_applications(const std::vector<std::string>& homes,
                                                std::vector<Unread>& unread) {
    return scan_installed(homes, &unread);
}

Application read_bundle(const std::string& path) {
    return read_installed(path);
}

std::vector<std::string> claim_homes(const std::vector<std::string>& homes) {
    std::vector<std::string> out;
    const auto add = [&](const std::string& home) {
        if (!home.empty() && std::find(out.begin(), out.end(), home) == out.end()) {
            out.push_back(home);
        }
    };
    for (const std::string& home : homes) {
        add(home);
    }
    if (auto users = fs::list_directory("/Users")) {
        for (const std::string& name : *users) {
            const std::string home = "/Users/" + name;
            const auto attributes = fs::attributes(home);
            if (attributes && attributes->type == fs::FileType::Directory) {
                add(home);
            }
        }
    }
    return out;
}

} // namespace cv::leftovers
