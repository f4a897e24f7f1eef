/*
 * Takes orphaned leftovers from the finder to the Trash. The finder's report is first stripped of
 * the user's exclusions, then measured for a listing or narrowed to chosen groups. trash_orphans
 * moves what this process may move itself and collects the rest for one request to the Removal
 * Engine. Either way an item counts as moved only once its old path is gone from the disk.
 */
#include "app/removal/orphan_removal.h"

#include "app/removal/exclusions.h"
#include "app/removal/helper_client.h"
#include "app/removal/leftover_sizes.h"
#include "platform/fs/fs.h"
#include "platform/process/process.h"
#include "platform/text/text.h"
#include "shared/guarded_removal.h"

#include <algorithm>

namespace cv {

orphans::Report offered_orphans(const orphans::Options& options, std::string* problem) {
    return without_excluded(orphans::find_orphans(options), user_rules(options.home, {}, problem));
}

OrphanListing list_orphans(const orphans::Options& options) {
    OrphanListing out;
    out.report = offered_orphans(options, &out.exclusions_problem);
    for (const orphans::Group& group : out.report.groups) {
        // One row per group, even for a group without items, so that sizes[g][i] belongs to item i
        // of group g.
        std::vector<std::uint64_t>& sizes = out.sizes.emplace_back();
        for (const orphans::Item& item : group.items) {
            sizes.push_back(leftover_size(item.path));
            out.total += sizes.back();
        }
    }
    return out;
}

std::uint64_t orphan_group_size(const std::vector<std::uint64_t>& sizes) {
    std::uint64_t total = 0;
    for (const std::uint64_t s : sizes) {
        total += s;
    }
    return total;
}

orphans::Options orphan_options_for_me() {
    return {fs::home_directory(), process::current_user(), {}};
}

// The choice holds pointers into the report, which must outlive it and stay unchanged. An
// identifier given twice selects its group once, but an unknown one given twice is listed twice.
OrphanChoice choose_orphans(const orphans::Report& report, const std::vector<std::string>& ids) {
    OrphanChoice out;
    for (const orphans::Group& group : report.groups) {
        const bool named = std::any_of(ids.begin(), ids.end(), [&](const std::string& id) {
            return leftovers::same_name(id, group.belongs_to);
        });
        // Only an empty list means every group; if all the identifiers given are unknown, nothing
        // is chosen.
        if (ids.empty() || named) {
            out.groups.push_back(&group);
        }
    }
    for (const std::string& id : ids) {
        if (std::none_of(report.groups.begin(), report.groups.end(),
                         [&](const auto& g) { return leftovers::same_name(id, g.belongs_to); })) {
            out.unknown.push_back(id);
        }
    }
    return out;
}

bool may_remove_orphan(const orphans::Item& item) {
    return !item.system || process::current_user() == 0;
}

namespace {

// The system's items, for a user: through the Removal Engine, which finds them again as root and
// moves only what an administrator then allows. What it did not move stays, with why.
std::vector<OrphanOutcome> trash_through_helper(const std::vector<std::string>& paths) {
    std::vector<OrphanOutcome> out;
    // With nothing for root to move, no request is made.
    if (paths.empty()) {
        return out;
    }
    // Measured before the request, because a moved item can no longer be measured at its old path.
    std::vector<std::uint64_t> sizes;
    for (const std::string& path : paths) {
        sizes.push_back(leftover_size(path));
    }
    const helper::OrphansReply reply = helper::request_delete_orphans(paths);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        OrphanOutcome outcome{paths[i], std::nullopt, {}, sizes[i]};
        // The reply's maps are looked up by the printable form of a path, while the disk is
        // checked with the path itself.
        const std::string printed = text::printable(paths[i]);
        // When the request as a whole did not go through, each item gets the same reason and stays
        // without a destination.
        if (reply.kind != helper::OrphansReply::Kind::Done) {
            outcome.reason = "an administrator's item, not moved: " + reply.why;
        } else if (const auto t = reply.trashed.find(printed); t != reply.trashed.end()) {
            // What happened is what the disk says afterwards.
            if (!fs::exists_no_follow(paths[i])) {
                outcome.to = t->second;
            } else {
                outcome.reason = "still there after the move";
            }
        } else if (const auto k = reply.kept.find(printed); k != reply.kept.end()) {
            outcome.reason = "kept by the Removal Engine: " + k->second;
        } else {
            outcome.reason = "the Removal Engine said nothing of it";
        }
        out.push_back(std::move(outcome));
    }
    return out;
}

} // namespace

// The outcomes do not follow the order of the choice: with a user's item A, a system item S and a
// user's item B, a user gets A, B, S. Run as root, nothing is set aside and the order is kept.
std::vector<OrphanOutcome> trash_orphans(const OrphanChoice& choice,
                                         const std::function<void(const OrphanOutcome&)>& each) {
    std::vector<OrphanOutcome> out;
    const auto tell = [&](OrphanOutcome outcome) {
        // The callback may be empty. It is called before the outcome is moved into the result.
        if (each) {
            each(outcome);
        }
        out.push_back(std::move(outcome));
    };
    std::vector<std::string> for_root;
    for (const orphans::Group* group : choice.groups) {
        for (const orphans::Item& item : group->items) {
            if (!may_remove_orphan(item)) {
                for_root.push_back(item.path);
                continue;
            }
            // The size is taken before the move, while the item is still at this path.
            OrphanOutcome outcome{item.path, std::nullopt, {}, leftover_size(item.path)};
            const auto moved = trash_guarded(item.path, "orphans");
            // What happened is what the disk says afterwards.
            if (moved && !fs::exists_no_follow(item.path)) {
                outcome.to = *moved;
            } else {
                // Two cases end here: the move reported success but the path still exists, or it
                // failed and its own message is the reason. One failure does not stop the items
                // after it.
                outcome.reason = moved ? "still there after the move" : moved.error().message;
            }
            tell(std::move(outcome));
        }
    }
    // The request returns all its outcomes together, so the callback hears of these items only
    // after it has finished.
    for (OrphanOutcome& outcome : trash_through_helper(for_root)) {
        tell(std::move(outcome));
    }
    return out;
}

} // namespace cv
