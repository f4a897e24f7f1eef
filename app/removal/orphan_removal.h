// The leftovers of removed applications as the command line and the window offer them, and
// their removal: one path for both, so that what the window removes is what
// `clearvane-cli orphans --remove` would.
#pragma once

#include "shared/orphan_finder.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace cv {

// The finder's report with each item's size, measured once. Any thread; reads the disk.
struct OrphanListing {
    orphans::Report report;
    std::vector<std::vector<std::uint64_t>> sizes; // per group, per item
    std::uint64_t total = 0;
    // Why the user's exclusions could not be read (nothing was excluded then), or empty.
    std::string exclusions_problem{};
};
OrphanListing list_orphans(const orphans::Options& options);
// What the finder offers without what the user of options.home excludes in Settings, which is
// never offered; problem: as exclusions_problem above.
orphans::Report offered_orphans(const orphans::Options& options, std::string* problem = nullptr);
std::uint64_t orphan_group_size(const std::vector<std::uint64_t>& sizes);

// The finder's options for the user running this (their home, their items).
orphans::Options orphan_options_for_me();

// The groups a choice of identifiers names (every group for none), and the identifiers that
// name no group the report offers.
struct OrphanChoice {
    std::vector<const orphans::Group*> groups;
    std::vector<std::string> unknown;
};
OrphanChoice choose_orphans(const orphans::Report& report, const std::vector<std::string>& ids);

// An administrator's item is removed in this process's rights only by root running it; for a
// user, only through the Removal Engine with an administrator's yes.
bool may_remove_orphan(const orphans::Item& item);
inline constexpr const char* kOrphanNeedsAdministrator =
    "an administrator's item: moved through the Removal Engine with an administrator's yes (or "
    "by clearvane-cli orphans --remove run as root)";

// What became of one item, as the disk says afterwards: moved (to: its entry in the Trash) or
// still there (reason).
struct OrphanOutcome {
    std::string path;
    std::optional<std::string> to;
    std::string reason;
    std::uint64_t size = 0; // what it held before the move
};

// Moves the chosen groups' items to the Trash through the guarded removal, an item at a time;
// each is told to `each` as it happens. For a user, the system's items then go in one request to
// the Removal Engine, which moves them to root's Trash only with an administrator's yes. Any
// thread.
std::vector<OrphanOutcome> trash_orphans(const OrphanChoice& choice,
                                         const std::function<void(const OrphanOutcome&)>& each);

} // namespace cv
