#include "shared/safety.h"

#include "platform/fs/fs.h"
#include "platform/syslog/syslog.h"
#include "shared/lib_funs_AppExtendDelete.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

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

// a equals b, or a lies above b.
bool is_or_above(std::string_view a, std::string_view b) {
    return b == a || (b.size() > a.size() && b.starts_with(a) && b[a.size()] == '/');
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

std::string resolved_or_same(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : path;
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

std::optional<std::string> resolve_parent(const std::string& path) {
    if (path.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') {
        p.pop_back();
    }
    const std::size_t slash = p.rfind('/');
    if (p.empty() || p == "/" || slash == std::string::npos) {
        return std::nullopt; // relative paths name nothing fixed
    }
    const std::string name = p.substr(slash + 1);
    if (!is_single_name(name)) {
        return std::nullopt;
    }
    std::unique_ptr<char, decltype(&std::free)> parent(
        realpath(slash == 0 ? "/" : p.substr(0, slash).c_str(), nullptr), &std::free);
    if (!parent) {
        return std::nullopt;
    }
    const std::string base(parent.get());
    return base == "/" ? "/" + name : base + "/" + name;
}

bool is_protected_folder(const std::string& path) {
    // The root and everything directly in it (/Applications, /Library, /Users, /var, /usr ...).
    if (path == "/" || path.rfind('/') == 0) {
        return true;
    }
    for (std::string_view folder : kSystemFolders) {
        if (is_or_above(path, folder)) {
            return true;
        }
    }
    // Every home in /Users, whoever owns it.
    if (path.starts_with("/Users/")) {
        const std::size_t end = path.find('/', 7);
        if (protected_in_home(path, path.substr(0, end))) {
            return true;
        }
    }
    std::vector<std::string> homes = {resolved_or_same(fs::home_directory())};
    if (auto recorded = lib_funs_AppExtendDelete::fun_Get_HomeDirectory()) {
        homes.push_back(resolved_or_same(*recorded));
    }
    for (const std::string& home : homes) {
        if (protected_in_home(path, home)) {
            return true;
        }
    }
    return false;
}

std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f || c == '\\') {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", u);
            out += buf;
        } else {
            out += c;
        }
    }
    return out;
}

void log_line(std::string_view text) {
    syslog::notice(text);
}

} // namespace cv
