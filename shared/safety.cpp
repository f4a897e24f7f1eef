#include "shared/safety.h"

#include "platform/text/text.h"

namespace cv {
namespace {

// Folders directly and deeper inside a home folder that are never removed.
constexpr std::string_view kHomeFolders[] = {
    "",
    ".Trash",
    "Applications",
    "Desktop",
    "Documents",
    "Downloads",
    "Movies",
    "Music",
    "Pictures",
    "Public",
    "Library",
    "Library/Application Support",
    "Library/Application Support/com.apple.sharedfilelist",
    // One path, split for the line's width.
    // NOLINTNEXTLINE(bugprone-suspicious-missing-comma)
    "Library/Application Support/com.apple.sharedfilelist/"
    "com.apple.LSSharedFileList.ApplicationRecentDocuments",
    "Library/Caches",
    "Library/Containers",
    "Library/Cookies",
    "Library/Group Containers",
    "Library/LaunchAgents",
    "Library/LaunchDaemons",
    "Library/Logs",
    "Library/PreferencePanes",
    "Library/Preferences",
    "Library/Saved Application State",
};

constexpr std::string_view kSystemFolders[] = {
    "/Applications/Utilities",
    "/Library/Application Support",
    "/Library/Caches",
    "/Library/LaunchAgents",
    "/Library/LaunchDaemons",
    "/Library/Logs",
    "/Library/PreferencePanes",
    "/Library/Preferences",
    "/Library/PrivilegedHelperTools",
    "/System/Applications",
    "/System/Library",
    "/Users/Shared",
    "/private/var/folders/vd",
    "/private/var/root",
    "/private/var/log",
    "/private/var/db",
    "/private/tmp",
};

// The operating system's own trees: nothing inside them is ever an application's leftover.
constexpr std::string_view kSystemTrees[] = {
    "/System", "/bin",    "/boot",        "/dev",  "/etc",  "/lib", "/lib32",
    "/lib64",  "/libx32", "/private/etc", "/proc", "/sbin", "/sys", "/usr",
};

// a equals b, or a lies above b.
bool is_or_above(std::string_view a, std::string_view b) {
    return text::is_within_ascii_ignoring_case(b, a);
}

bool protected_in_home(std::string_view path, std::string_view home) {
    if (home.empty() || home == "/") {
        return false;
    }
    for (std::string_view rel : kHomeFolders) {
        std::string folder(home);
        if (!rel.empty()) {
            folder.append("/").append(rel);
        }
        if (is_or_above(path, folder)) {
            return true;
        }
    }
    return false;
}

} // namespace

bool is_single_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

bool is_bundle_identifier(std::string_view text) {
    unsigned labels = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        const std::string_view label = text.substr(
            start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (label.empty()) {
            return false;
        }
        for (const char c : label) {
            const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '_';
            if (!ok) {
                return false;
            }
        }
        ++labels;
        if (dot == std::string_view::npos) {
            break;
        }
        start = dot + 1;
    }
    return labels >= 2;
}

std::optional<std::string_view> operating_system_tree(std::string_view path) {
    for (std::string_view tree : kSystemTrees) {
        if (is_or_above(tree, path)) {
            return tree;
        }
    }
    return std::nullopt;
}

bool is_protected_folder(const std::string& path, const std::vector<std::string>& homes) {
    // The root and everything directly in it (/Applications, /Library, /Users, /var, /usr ...).
    if (path == "/" || path.rfind('/') == 0) {
        return true;
    }
    for (std::string_view folder : kSystemFolders) {
        if (is_or_above(path, folder)) {
            return true;
        }
    }
    if (operating_system_tree(path)) {
        return true;
    }
    // Every home in /Users, whoever owns it.
    if (path.size() > 7 && text::equals_ascii_ignoring_case(path.substr(0, 7), "/Users/")) {
        const std::size_t end = path.find('/', 7);
        if (protected_in_home(path, path.substr(0, end))) {
            return true;
        }
    }
    for (const std::string& home : homes) {
        if (protected_in_home(path, home)) {
            return true;
        }
    }
    return false;
}

} // namespace cv
