// Which install paths a removal may touch: the usual application folders, checked before the
// application deletes anything and before the helper lets root touch a plan's "FilePath".
#pragma once

#include <string_view>

namespace cv {

// YES for a path inside the folders applications are installed in: anything of "Adobe Creative
// Cloud" or "/Autodesk/", else an item directly in "Applications", one folder below it, on a
// "Desktop" or in "PreferencePanes".
bool is_allowed_install_path(std::string_view path);

// An absolute path written plainly: starts with "/", no empty, "." or ".." component, no
// trailing "/", no NUL. The helper asks this too, since the folder rules above look only at
// names and "/Applications/../etc/x" would pass them.
bool is_plain_absolute_path(std::string_view path);

// YES for a path inside a home folder other than own_home: any folder directly in "/Users" or
// root's "/private/var/root". ASCII case is ignored, as on a case-insensitive volume. Root
// removes a plan's path for one user only, never inside another's home.
bool is_in_another_home(std::string_view path, std::string_view own_home);

} // namespace cv
