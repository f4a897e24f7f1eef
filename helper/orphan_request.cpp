/*
 * Turns a user's newline-separated list of paths into a status followed by lines for single items,
 * moving only what root agrees to itself. `serve` parses the list, runs `find_orphans` afresh and
 * records each accepted item in `judged`; one administrator answer then covers the whole of
 * `allowed`. Time passes while the prompt is open, so each item is compared with its record just
 * before it moves. A refused item does not stop the others: its line collects in `reply_lines`,
 * which goes out with every reply except the one for an overlong request.
 */
#include "helper/orphan_request.h"

#include "helper/root_request.h"
#include "platform/fs/fs.h"
#include "platform/syslog/syslog.h"
#include "platform/text/text.h"
#include "shared/NSXPCListener_Protocol.h"
#include "shared/guarded_removal.h"
#include "shared/leftover_match.h"
#include "shared/orphan_finder.h"

#include <map>
#include <optional>
#include <set>
#include <vector>

namespace cv::orphan_request {
namespace {

namespace proto = NSXPCListener_Protocol;

// More than a person checks on one page: a request this long is not the application's.
constexpr std::size_t kMaxItems = 512;

// What root found an item to be when it judged it.
struct Judged {
    // All four fields must still match before the move. The inode number identifies an item only
    // together with its device, since file systems number their inodes independently.
    fs::FileType type = fs::FileType::Other;
    dev_t device = 0;
    ino_t inode = 0;
    uid_t owner = 0;
};

// The line break comes first, so the result can be appended straight to a status or to another
// item's line; a tab parts the path from the reason.
std::string kept(const std::string& path, const std::string& why) {
    return "\n" + std::string(proto::kOrphanKept) + text::printable(path) + "\t" +
           text::printable(why);
}

std::string refusal_words(const elevation::Decision& decision) {
    switch (decision.outcome) {
    case elevation::Outcome::Granted:
        return {};
    case elevation::Outcome::NotAuthorized:
        return "an administrator did not allow it";
    case elevation::Outcome::Dismissed:
        return "the administrator prompt was cancelled";
    default:
        return "no administrator could be asked" +
               (decision.message.empty() ? std::string() : " (" + decision.message + ")");
    }
}

// The item's own name is one of the system's.
bool names_the_system(const std::string& path) {
    // Only the last component is tested, so a system name higher up in the path does not count
    // here.
    const std::string name = text::last_path_component(path);
    return leftovers::is_system_name(name) || text::contains(name, "com.apple");
}

} // namespace

std::string serve(const std::string& request, uid_t user, const std::string& home, const Ask& ask) {
    // The items asked for, once each, in the order asked.
    std::vector<std::string> asked;
    std::set<std::string> seen;
    std::string reply_lines;
    std::size_t start = 0;
    while (start <= request.size()) {
        // Without a further line break `find` gives npos, which `min` cuts to the request's
        // length. For "a\n" the passes take "a" and then an empty line at start 2, which is
        // skipped, and start 3 ends the loop.
        const std::size_t end = std::min(request.find('\n', start), request.size());
        const std::string line = request.substr(start, end - start);
        start = end + 1;
        if (line.empty()) {
            continue;
        }
        // Tested before the duplicate check: once 512 different items are held, any further
        // non-empty line refuses the whole request, and nothing is moved.
        if (asked.size() >= kMaxItems) {
            syslog::notice("MSG DeleteOrphans refused: more than " + std::to_string(kMaxItems) +
                           " items asked for");
            return proto::kDeleteOrphansFailed;
        }
        if (seen.insert(line).second) {
            asked.push_back(line);
        }
    }

    // Root's own finding, for this user, of what it read itself.
    const orphans::Report report = orphans::find_orphans({home, user, {}});
    // The pointers lead into `report`, which must stay alive and unchanged while the map is used.
    std::map<std::string, const orphans::Item*> system_items;
    for (const orphans::Group& group : report.groups) {
        for (const orphans::Item& item : group.items) {
            if (item.system) {
                system_items[item.path] = &item;
            }
        }
    }
    std::vector<std::string> allowed;
    std::map<std::string, Judged> judged;
    for (const std::string& path : asked) {
        const auto found = system_items.find(path);
        std::string why;
        if (!text::is_valid_utf8(path) || path.empty() || path.front() != '/') {
            why = "not an absolute path";
        } else if (names_the_system(path)) {
            why = "a name of the system's own";
        } else if (found == system_items.end()) {
            why = "root does not find it to be a system leftover of a removed application";
        } else if (const auto a = fs::attributes(path); !a) {
            why = a.error().message;
        } else if (a->type == fs::FileType::SymbolicLink) {
            why = "a symbolic link";
        } else {
            // Recorded before the administrator is asked, so that the later comparison covers the
            // whole wait for the answer.
            judged[path] = Judged{a->type, a->device, a->inode, a->owner};
            allowed.push_back(path);
            continue;
        }
        syslog::notice("MSG DeleteOrphans kept " + text::printable(path) + ": " + why);
        reply_lines += kept(path, why);
    }
    // With nothing left to allow, the administrator is not prompted, and the request still counts
    // as done.
    if (allowed.empty()) {
        return proto::kDeleteOrphansDone + reply_lines;
    }

    const auto shown = root_request::show_orphans(allowed);
    if (!shown) {
        // One path too long to show keeps all of them, because the approval must cover exactly
        // what was displayed.
        for (const std::string& path : allowed) {
            reply_lines += kept(path, "too long to be shown to an administrator in full");
        }
        return proto::kDeleteOrphansDone + reply_lines;
    }
    const elevation::Decision decision = ask(*shown);
    if (decision.outcome != elevation::Outcome::Granted) {
        const std::string why = refusal_words(decision);
        syslog::notice("MSG DeleteOrphans not allowed: " + text::printable(why));
        // The reason follows the status directly; the item lines after it name only what was kept
        // before the prompt, not the items the administrator turned down.
        return proto::kDeleteOrphansNotAllowed + text::printable(why) + reply_lines;
    }

    set_acting_user(user);
    set_acting_home(home);
    for (const std::string& path : allowed) {
        // As judged, or kept: a link or another item swapped in meanwhile is not what was allowed.
        const Judged& then = judged[path];
        const auto now = fs::attributes(path);
        if (!now || now->type != then.type || now->device != then.device ||
            now->inode != then.inode || now->owner != then.owner) {
            reply_lines += kept(path, "it changed after root judged it");
            syslog::notice("MSG DeleteOrphans kept " + text::printable(path) +
                           ": it changed after root judged it");
            continue;
        }
        const auto moved = trash_guarded(path, "DeleteOrphans");
        // A reported success is not enough: the path must also be gone, and a link left there
        // counts as still present.
        if (moved && !fs::exists_no_follow(path)) {
            reply_lines += "\n" + std::string(proto::kOrphanTrashed) + text::printable(path) +
                           "\t" + text::printable(*moved);
        } else {
            reply_lines += kept(path, moved ? "still there after the move" : moved.error().message);
        }
    }
    // Every earlier return comes before the acting user is set, so this is the one place that has
    // to clear it.
    set_acting_user(std::nullopt);
    return proto::kDeleteOrphansDone + reply_lines;
}

} // namespace cv::orphan_request
