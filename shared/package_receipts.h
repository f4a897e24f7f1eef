// What a package install left: its receipt in /private/var/db/receipts (ID.plist with the
// package's identifier and install prefix, ID.bom with the paths it installed below the prefix),
// and which of those paths a removal of an application takes with it. `pkgutil --forget` is how
// a Mac drops a receipt; a removal that takes the package's files drops it too.
//
// Receipts are root's: they are read only from the fixed folder, only as plain files of root
// that nobody else may write, reached without following a link, never from a path anyone passes.
#pragma once

#include "platform/bom/bom.h"
#include "shared/leftover_finder.h"

#include <string>
#include <vector>

namespace cv::receipts {

inline constexpr const char* kReceiptsFolder = "/private/var/db/receipts";
// The rules of what a package leaves: a file or folder its receipt lists, and the receipt's
// own two files.
inline constexpr const char* kRulePackageFile = "package file";
inline constexpr const char* kRulePackageReceipt = "package receipt";

struct Receipt {
    std::string id;     // PackageIdentifier, the name of both files
    std::string prefix; // InstallPrefixPath as an absolute path without "." or ".."
    std::vector<bom::Entry> entries;
};

// A receipt, or the folder itself, that could not be read, and why: what it lists is unknown.
struct Unread {
    std::string path;
    std::string why;
};

struct Receipts {
    std::vector<Receipt> receipts;
    std::vector<Unread> unread;
};

// Every receipt of the fixed folder. A folder that is not root's alone gives none and says so.
Receipts read_receipts();

// What removing the application takes of its packages: each receipt that lists its bundle
// (prefix and path giving the install path) or whose identifier is the application's by the
// identifier rules (claims.by_identifier); of each, the files it lists (regular files and links,
// judged on the disk as they are, no link followed), then the folders it lists that nothing else
// will be left in, deepest first, then its .plist and .bom. Listed as kept, with why: what another
// receipt lists, what lies in another installed application or is another's by the identifier
// rule, the system's names, what lies in a home folder, what lies outside its prefix, what is
// reached through a link or is not on the disk what the receipt says, and everything when some
// receipt cannot be read (what it lists is unknown). Paths that climb ("..") or do not exist are
// left out. Items inside the application's bundle go with it and are not listed.
std::vector<leftovers::Found> find(const leftovers::Claims& claims,
                                   const std::vector<leftovers::Application>& installed,
                                   const Receipts& all);

// Root's removal of what find() gave and an administrator allowed, in its order: each file that
// is still no folder to the Trash, each folder only while it is empty, each receipt file.
void remove(const std::vector<leftovers::Found>& allowed);

} // namespace cv::receipts
