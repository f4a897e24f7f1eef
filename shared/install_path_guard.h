// Which install paths a removal may touch: the usual application folders, checked before the
// application deletes anything and before the helper lets root touch a plan's "FilePath".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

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

// An install path as root finds it on disk.
struct InstallPlace {
    std::string path;                  // the path with its folder resolved
    std::optional<uid_t> folder_owner; // none: the folder is not there
    std::optional<uid_t> item_owner;   // none: nothing at the path
};

// Why root may not remove the item at `place` for `user`, whose resolved home is `home`, or
// none when it may. The rules above judge names; this judges the real place: the folder holding
// the item must be one the inventory scans (/Applications, /Library/PreferencePanes, and the
// user's Applications, Desktop and Library/PreferencePanes), a folder directly in
// /Applications, or lie inside an Adobe or Autodesk family folder of those ("Adobe Creative
// Cloud" or "Autodesk" in /Applications, /Applications/Utilities, /opt or the user's
// Applications); and that folder and the item must belong to root or to the user. So nothing
// under /tmp, /private/var/tmp or another user's folders qualifies. ASCII case is ignored.
std::optional<std::string> install_place_refusal(const InstallPlace& place, uid_t user,
                                                 std::string_view home);

} // namespace cv
