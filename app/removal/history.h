// The history of removals: what each removal took and where it went, kept per user in a property
// list in the user's own plan folder, so that it can be read later and what went to the user's
// Trash can be put back (app/removal/put_back.h).
//
// The file is a dictionary with FormatVersion (an integer) and Removals (an array of
// dictionaries: ID, Date, Command, ApplicationName, ApplicationIdentifier, ApplicationPath and
// Items, each item a dictionary of Path, Destination and, for the user's Trash, TrashEntry,
// TrashName, Device, Inode and Size; PutBack once it was put back). A later version that only
// adds keys keeps the version number; a reader ignores the keys it does not know, and a writer
// keeps them. A file of a higher version is read as far as this version understands it and is
// never written.
#pragma once

#include "app/removal/orphan_removal.h"
#include "app/removal/uninstall_driver.h"
#include "platform/base/result.h"
#include "platform/plist/plist.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cv::history {

inline constexpr std::int64_t kFormatVersion = 1;

// The commands that record removals, as the history names them.
inline constexpr const char* kByWindow = "window";
inline constexpr const char* kByRemove = "remove";
inline constexpr const char* kByOrphans = "orphans --remove";

enum class Destination { UserTrash, RootTrash, Deleted, Unknown };

// "user-trash", "root-trash", "deleted", "unknown": the words of the file and of the CLI.
const char* destination_name(Destination to);
std::optional<Destination> destination_from(std::string_view name);

struct Item {
    std::string path; // where it was
    Destination to = Destination::Deleted;
    std::string entry; // where in that Trash; empty when deleted or unknown
    std::string
        trash_name; // the name it got directly in that Trash (its folder's, when inside one)
    // Of the entry in the user's Trash, read there once it had arrived: what put back checks.
    std::optional<std::uint64_t> device;
    std::optional<std::uint64_t> inode;
    std::optional<std::uint64_t> size;   // a file's bytes; a folder's regular files' bytes
    std::optional<plist::Date> put_back; // when it was put back where it was
};

struct Removal {
    std::int64_t id = 0;
    plist::Date when;
    std::string command;
    std::string app_name;
    std::string app_identifier;
    std::string app_path;
    std::vector<Item> items;

    std::size_t count(Destination to) const;
};

// The history file of the user whose home this is.
std::string file_of(const std::string& home);

// The error codes of load and of put back, beside the errno values of a file that cannot be read.
inline constexpr int kDamaged = 1001;     // not a history this version can read
inline constexpr int kNewerFormat = 1002; // written by a later version in a format it changed
inline constexpr int kNoSuchRemoval = 1003;

struct History {
    std::vector<Removal> removals; // oldest first
    plist::Value tree;             // the file as read, with the keys this version does not know
    bool exists = false;
    bool newer = false; // of a later format: read as far as understood, never written
};

// The user's history: empty when there is no file; an error that names the file and what is
// wrong with it for anything else that cannot be read, and the file left as it is.
Result<History> load(const std::string& home);

// Reads the size put back compares: of a file its bytes, of a folder its regular files' bytes.
std::optional<std::uint64_t> size_of(const std::string& path);

// An item of the user's Trash with what the disk shows of its entry now.
Item in_user_trash(const std::string& path, const std::string& entry, const std::string& trash);

struct Appended {
    std::int64_t id = 0;
    std::string note; // set: a damaged file was set aside first, and where it went
};

// Adds the removal (its id taken here: one more than the highest) and writes the file again, in
// the calling user's rights, atomically, readable by that user alone. A file that cannot be read
// is first set aside beside it under a name of its own, never written over; one of a later
// format stays as it is and the removal is not written.
Result<Appended> append(const std::string& home, Removal removal);

// Marks the items at these paths of one removal as put back at when.
Status mark_put_back(const std::string& home, std::int64_t id,
                     const std::vector<std::string>& paths, plist::Date when);

// A removal as the property list's dictionary, and back (for the worker of another user's home).
plist::Value to_value(const Removal& removal);
// numbered false: one not yet in a history, whose ID append() gives (0 here).
Result<Removal> from_value(const plist::Value& value, bool numbered = true);

// What a finished removal took, for the history of home's user: the items of the removal that
// lay in that home or in none of homes (the application and the system's folders), with their
// entries in home's Trash read now when read_entries (by that user; the history's writer reads
// them otherwise). Empty items: nothing went.
Removal from_report(const RemovalReport& report, const std::string& identifier,
                    const std::string& command, const std::string& home,
                    const std::vector<std::string>& homes, bool read_entries = true);

// Records a finished removal in the history: of the calling user, or, when root removes for its
// users, of each of them in that user's rights, and root's part in root's own. Answers what the
// user should be told (a history that was set aside or could not be written); empty: all well.
std::vector<std::string> record(const RemovalReport& report, const std::string& identifier,
                                const std::string& command, const std::string& home,
                                std::vector<HomeSweep>* homes);

// Records a removal of the leftovers of removed applications (one removal per group, of the
// items that moved) in the calling user's history; answers what the user should be told.
std::vector<std::string> record_orphans(const OrphanChoice& choice,
                                        const std::vector<OrphanOutcome>& outcomes,
                                        const std::string& command, const std::string& home);

// What a removal will take that put back cannot bring back: the items deleted outright (the
// application itself), and those trashed outside every home whose own Trash takes them (root's
// sweeps, into root's Trash).
struct Unrecoverable {
    std::size_t deleted = 0;
    std::size_t to_root_trash = 0;
    std::size_t total() const { return deleted + to_root_trash; }
};
Unrecoverable cannot_be_put_back(const std::vector<std::string>& deleted,
                                 const std::vector<std::string>& trashed,
                                 const std::vector<std::string>& homes);
// The sentence the confirmation and the dry run say it with ("N items will be deleted and
// cannot be put back: ..."); empty for none.
std::string cannot_be_put_back_text(const Unrecoverable& lost, bool runs_instructions);

// A date as yyyy-MM-ddTHH:mm:ssZ.
std::string date_text(plist::Date when);

} // namespace cv::history
