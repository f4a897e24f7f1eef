// The leftovers of applications that are gone: items of the library places offered only with
// positive evidence that they belonged to an application no longer installed, and never when
// anything installed, Apple or other software may own them.
//
// Evidence, strongest first: a launch job whose program lies in a bundle that no longer exists;
// an item named by a well-formed identifier that nothing installed claims; a folder named after
// the application, when an identifier of the same leftovers ties that name to it (a bare name is
// never evidence). Installed is every application bundle and bundle inside one wherever a Mac
// keeps them (installed_applications, and at any depth of the library's bundle places such as
// /Library/Application Support), every privileged tool and every launch job but those of the
// first kind. An identifier claims an item when the leftover rules give the item to it or when
// both are of one vendor (their first two labels, three under a code host), since a vendor's
// applications share files, and when the item's vendor name is a label of it (com.dropbox.* of
// com.getdropbox.dropbox). Everything is read before anything is judged; a place that cannot be
// read withholds what it could claim, and the report says so.
#pragma once

#include "shared/installed_apps.h"
#include "shared/leftover_match.h"

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace cv::orphans {

enum class Evidence {
    LaunchJob,  // its program lies in a bundle that no longer exists
    Identifier, // named by an identifier nothing installed claims
    Name,       // named after the application, tied to it by an identifier of the group
};

// The stable key of an evidence, for scripts.
const char* evidence_key(Evidence evidence);

struct Item {
    std::string path;
    std::string place; // the folder searched
    std::string kind;  // what the item is, as a user names it
    Evidence evidence = Evidence::Identifier;
    std::string reason; // the evidence in words
    // Outside the user's home and the per-user temporary folders: only an administrator may
    // remove it.
    bool system = false;
};

// The leftovers of one application, under the identifier (or name) they belong to.
struct Group {
    std::string belongs_to;
    std::vector<std::string> names;           // the names its evidence ties to it
    Evidence evidence = Evidence::Identifier; // its strongest
    std::vector<Item> items;
};

struct Report {
    std::vector<Group> groups; // strongest evidence first, then by what they belong to
    // Places of the installed applications that could not be read completely. What they hold
    // may claim any item: while one of the system's or this user's is among them nothing is
    // offered, while one of another user's home, nothing outside this user's home.
    std::vector<leftovers::Unread> unread;
    std::size_t withheld = 0; // items the unread places kept from the groups
    // Places searched for leftovers that could not be read: what they hold was not offered.
    std::vector<leftovers::Unread> unsearched;
};

struct Options {
    std::string home; // the user's home folder
    uid_t user = 0;   // whose items (and root's outside the home) may be offered
    // When set, only this application's leftovers: those its identifiers claim by the leftover
    // rules, and folders with its names (the application read from its bundle in the Trash).
    std::optional<leftovers::Application> only;
};

Report find_orphans(const Options& options);

// The vendor namespace of an identifier in lower case: its first two labels ("com.vendor" of
// com.vendor.app.helper), three in a code host's namespace ("com.github.atom"); empty for what
// is no identifier.
std::string vendor_of(std::string_view identifier);

} // namespace cv::orphans
