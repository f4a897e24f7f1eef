// Guards of every removal step: names from outside (Info.plist texts) may only name one item
// inside the folder they are joined to, publishers drive identifier sweeps only when they are
// bundle identifiers, and a fixed set of folders is never trashed or removed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cv {

// Not empty, not "." or "..", no "/" and no NUL.
bool is_single_name(std::string_view name);

// Two or more non-empty labels of ASCII letters, digits, '-' and '_', separated by single dots.
bool is_bundle_identifier(std::string_view text);

// The operating system's own tree (/System, /usr, /bin, /etc, ...) that path is or lies in, or
// none. ASCII case is ignored, as on a case-insensitive volume. Nothing inside one is ever removed:
// not as a leftover, and not as an application (Apple's own under /System/Applications).
std::optional<std::string_view> operating_system_tree(std::string_view path);

// YES for a resolved path that is one of the protected folders or lies above one: the root and
// everything directly in it, the system folders the sweeps search, every folder directly in
// /Users and each of the given homes (resolved, as the path is) with their standard folders,
// and everything inside the operating system's own trees (/System, /usr, /etc, ...). ASCII case
// is ignored, as on a case-insensitive volume.
bool is_protected_folder(const std::string& resolved_path, const std::vector<std::string>& homes);

} // namespace cv
