#include "shared/safety.h"

#include "platform/fs/fs.h"
#include "platform/syslog/syslog.h"
#include "shared/lib_funs_AppExtendDelete.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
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

// The operating system's own trees: nothing inside them is ever an application's leftover.
constexpr std::string_view kSystemTrees[] = {
    "/System", "/bin",    "/boot",        "/dev",  "/etc",  "/lib", "/lib32",
    "/lib64",  "/libx32", "/private/etc", "/proc", "/sbin", "/sys", "/usr",
};

// ASCII case is ignored: on a case-insensitive volume "/library/caches" is /Library/Caches.
bool same_text(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

// a equals b, or a lies above b.
bool is_or_above(std::string_view a, std::string_view b) {
    return same_text(a, b) ||
           (b.size() > a.size() && same_text(a, b.substr(0, a.size())) && b[a.size()] == '/');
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

// realpath of a folder, except that a symbolic link on the way counts only when it belongs to
// root or to the caller: as root, a link the user planted (or swapped in after a look) must not
// carry a removal into folders the user could not touch himself.
std::optional<std::string> resolve_folder(const std::string& path) {
    const uid_t me = geteuid();
    std::deque<std::string> todo;
    const auto push_parts = [&](const std::string& p) {
        std::vector<std::string> parts;
        std::size_t pos = 0;
        while (pos <= p.size()) {
            const std::size_t slash = p.find('/', pos);
            const std::size_t end = slash == std::string::npos ? p.size() : slash;
            if (end > pos) {
                parts.push_back(p.substr(pos, end - pos));
            }
            pos = end + 1;
        }
        todo.insert(todo.begin(), parts.begin(), parts.end());
    };
    push_parts(path);
    std::string done; // resolved so far, "" standing for the root
    unsigned links = 0;
    while (!todo.empty()) {
        const std::string part = std::move(todo.front());
        todo.pop_front();
        if (part == ".") {
            continue;
        }
        if (part == "..") {
            done.resize(done.empty() ? 0 : done.rfind('/'));
            continue;
        }
        const std::string next = done + "/" + part;
        struct stat st {};
        if (::lstat(next.c_str(), &st) != 0) {
            return std::nullopt;
        }
        if (S_ISLNK(st.st_mode)) {
            if ((st.st_uid != 0 && st.st_uid != me) || ++links > 40) {
                return std::nullopt;
            }
            std::string target(PATH_MAX, '\0');
            const ssize_t n = ::readlink(next.c_str(), target.data(), target.size());
            if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) {
                return std::nullopt;
            }
            target.resize(static_cast<std::size_t>(n));
            if (target[0] == '/') {
                done.clear();
            }
            push_parts(target);
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            return std::nullopt;
        }
        done = next;
    }
    return done.empty() ? "/" : done;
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
    const auto parent = resolve_folder(slash == 0 ? "/" : p.substr(0, slash));
    if (!parent) {
        return std::nullopt;
    }
    return *parent == "/" ? "/" + name : *parent + "/" + name;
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
    for (std::string_view tree : kSystemTrees) {
        if (is_or_above(tree, path)) {
            return true;
        }
    }
    // Every home in /Users, whoever owns it.
    if (path.size() > 7 && same_text(path.substr(0, 7), "/Users/")) {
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
