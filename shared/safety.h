// Guards of every removal step: names from outside (Info.plist texts) may only name one item
// inside the folder they are joined to, publishers drive identifier sweeps only when they are
// bundle identifiers, and a fixed set of folders is never trashed or removed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cv {

// Not empty, not "." or "..", no "/" and no NUL.
bool is_single_name(std::string_view name);

// Two or more non-empty labels of ASCII letters, digits, '-' and '_', separated by single dots.
bool is_bundle_identifier(std::string_view text);

// The path with its parent folder resolved (links, ".", "..") and its last component kept as
// it is, or none when the path names no single item (empty, "/", ending in "." or "..") or the
// parent cannot be resolved. Only links that belong to root or to the caller are followed.
std::optional<std::string> resolve_parent(const std::string& path);

// YES for a resolved path that is one of the protected folders or lies above one: the root and
// everything directly in it, the system folders the sweeps search, each home folder (the
// process's, the recorded one, every folder directly in /Users) and its standard folders, and
// everything inside the operating system's own trees (/System, /usr, /etc, ...). ASCII case is
// ignored, as on a case-insensitive volume.
bool is_protected_folder(const std::string& resolved_path);

// Control characters shown as \xNN, so that a name can never make or fake a log line.
std::string printable(std::string_view text);

// One notice line in the system log.
void log_line(std::string_view text);

} // namespace cv
