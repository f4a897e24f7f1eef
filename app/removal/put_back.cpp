/*
 * Moves the items of one recorded removal out of the user's Trash to their old paths. put_back
 * loads the history, settles the items that cannot or need not move, and keeps the rest as
 * candidates. A candidate whose Trash entry lies inside another's is given a holder, so
 * put_back_one moves just the outermost entries. The held items then take their outcome from their
 * holder, and last of all the history is marked with what really went back. A dry run takes the
 * same path and leaves before the first change to the disk.
 */
#include "app/removal/put_back.h"

#include "platform/fs/fs.h"
#include "platform/text/text.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>

namespace cv::history {
namespace {

using Outcome = PutBackItem::Outcome;

std::string quoted(const std::string& s) {
    return "\u201c" + text::printable(s) + "\u201d";
}

// The slash keeps neighbours apart: "/Users/a/.Trash2/x" begins with "/Users/a/.Trash", but its
// next character is "2". folder must therefore come without a trailing slash, and the size test
// must stay first so that the index is in range.
bool strictly_inside(const std::string& item, const std::string& folder) {
    return item.size() > folder.size() && item.starts_with(folder) && item[folder.size()] == '/';
}

// The prefix tests compare text alone, so a path that normalising would change, such as one with
// ".." in it, is turned away before them.
bool normal_absolute(const std::string& path) {
    const auto normal = text::lexically_normal_path(path);
    return path.starts_with('/') && normal && *normal == path;
}

// Expects an absolute path: "/a/b" gives "/a", and "/a", whose one slash is at 0, gives "/".
std::string parent_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == 0 ? "/" : path.substr(0, slash);
}

// put_back asks this for destinations other than UserTrash, so the closing sentence serves
// Unknown.
std::string cannot_reason(Destination to) {
    switch (to) {
    case Destination::Deleted:
        return "it was deleted, not moved to your Trash";
    case Destination::RootTrash:
        return "it went to root's Trash, which only an administrator can take it from";
    case Destination::Unknown:
    case Destination::UserTrash:
        break;
    }
    return "it did not go to your Trash";
}

// The folders to make, outermost first, so that path's folder stands; or why it cannot.
cv::Result<std::vector<std::string>> folders_to_make(const std::string& path,
                                                     const std::string& home) {
    const std::string parent = parent_of(path);
    if (fs::is_directory(parent)) {
        return std::vector<std::string>{};
    }
    // Made only in the user's own home, never through a link on the way.
    if (!strictly_inside(parent, home)) {
        return Error{ENOENT, "its folder " + quoted(parent) +
                                 " is gone, and lies outside your home folder, where Clearvane "
                                 "makes none"};
    }
    std::vector<std::string> out;
    std::size_t at = home.size();
    // Each round lengthens step by one component below home. With home "/Users/a" and parent
    // "/Users/a/Library/X", at goes from 8 to 16, giving "/Users/a/Library", and then no further
    // slash is found, so the last step is the whole parent.
    while (at < parent.size()) {
        const std::size_t next = parent.find('/', at + 1);
        const std::string step = parent.substr(0, next == std::string::npos ? parent.size() : next);
        at = step.size();
        const auto attributes = fs::attributes(step);
        if (!attributes) {
            // Attributes can fail for other reasons than absence. Only a step that really is not
            // there may be made; otherwise the error is handed on.
            if (!fs::exists_no_follow(step)) {
                out.push_back(step);
                continue;
            }
            return Error{attributes.error().code, attributes.error().message};
        }
        // Below a missing step nothing can exist, so finding one after out has an entry means the
        // tree changed during the walk.
        if (!out.empty() || attributes->type != fs::FileType::Directory) {
            return Error{ENOTDIR, quoted(step) + " on the way there is not a folder"};
        }
    }
    return out;
}

// Whether the Trash entry is still the item the removal moved there.
std::optional<std::string> not_the_one(const Item& item) {
    const auto attributes = fs::attributes(item.entry);
    if (!attributes) {
        return "it is no longer in your Trash (as " + quoted(item.trash_name) + ")";
    }
    // Entries are told apart by these three numbers; with one of them unrecorded there is nothing
    // to judge by, and the item stays where it is.
    if (!item.device || !item.inode || !item.size) {
        return std::string("the history does not say which item of your Trash it was");
    }
    // An inode number alone proves little: it repeats across volumes and may be reused after a
    // deletion, so device and size must match as well.
    if (static_cast<std::uint64_t>(attributes->device) != *item.device ||
        static_cast<std::uint64_t>(attributes->inode) != *item.inode ||
        size_of(item.entry) != item.size) {
        return "the item at " + quoted(item.entry) +
               " in your Trash is no longer the one the removal moved there";
    }
    return std::nullopt;
}

// out arrives as Refused, so an early return needs to set just the reason. The item must have
// passed put_back's checks of its paths. Once not_the_one has found nothing, device and inode are
// known to be recorded, which the check after the move relies on.
void put_back_one(const Item& item, const std::string& home, bool dry_run, PutBackItem& out) {
    if (auto why = not_the_one(item)) {
        out.reason = *why;
        return;
    }
    // Looks without following links, so even a link that leads nowhere counts as standing in the
    // place.
    if (fs::exists_no_follow(item.path)) {
        out.reason = "something now stands at " + quoted(item.path) + "; it was not replaced";
        return;
    }
    auto folders = folders_to_make(item.path, home);
    if (!folders) {
        out.reason = folders.error().message;
        return;
    }
    // Filled in before the dry run leaves, so that its report can name the folders too.
    out.made = *folders;
    if (dry_run) {
        out.outcome = Outcome::WouldPutBack;
        return;
    }
    // The order matters: each folder needs the one before it to stand. Mode 0700 opens them to
    // their owner alone.
    for (const std::string& folder : *folders) {
        if (Status made = fs::make_folder(folder, 0700); !made) {
            out.reason = "its folder could not be made (" + made.error().message + ")";
            return;
        }
    }
    if (Status moved = fs::move_item(item.entry, item.path); !moved) {
        // The place was free a moment ago but can be taken before the move, which then fails
        // instead of replacing what is there.
        if (moved.error().code == EEXIST) {
            out.reason = "something now stands at " + quoted(item.path) + "; it was not replaced";
        } else if (moved.error().code == EXDEV) {
            out.reason = "your Trash and its place lie on different volumes; move it back by hand";
        } else {
            out.reason = "it could not be moved back (" + moved.error().message + ")";
        }
        return;
    }
    // What arrived must be what was checked: anything swapped in meanwhile goes back.
    const auto arrived = fs::attributes(item.path);
    // A move within one volume keeps inode and device, so the item that was checked must still
    // show both here.
    if (!arrived || static_cast<std::uint64_t>(arrived->inode) != *item.inode ||
        static_cast<std::uint64_t>(arrived->device) != *item.device) {
        (void)fs::move_item(item.path, item.entry);
        out.reason = "the item in your Trash changed while it was being put back";
        return;
    }
    out.outcome = Outcome::PutBack;
}

} // namespace

const char* outcome_name(PutBackItem::Outcome outcome) {
    switch (outcome) {
    case Outcome::PutBack:
        return "put-back";
    case Outcome::WouldPutBack:
        return "would-put-back";
    case Outcome::WithFolder:
        return "with-folder";
    case Outcome::Refused:
        return "refused";
    case Outcome::CannotComeBack:
        return "cannot";
    case Outcome::AlreadyBack:
        return "already";
    }
    // Reached only by a value outside the enumeration.
    return "refused";
}

std::size_t PutBackReport::count(PutBackItem::Outcome outcome) const {
    return static_cast<std::size_t>(
        std::count_if(items.begin(), items.end(),
                      [outcome](const PutBackItem& i) { return i.outcome == outcome; }));
}

// Items that cannot come back or already are back count neither way: one put back and two deleted
// is All. One put back, two with their folder and one refused is Some. With none gone the answer
// is None, even if nothing was refused.
PutBackReport::Result PutBackReport::result() const {
    const std::size_t went =
        count(Outcome::PutBack) + count(Outcome::WouldPutBack) + count(Outcome::WithFolder);
    if (went == 0) {
        return Result::None;
    }
    return count(Outcome::Refused) == 0 ? Result::All : Result::Some;
}

// An error is returned only before anything moves. From the first item on, failures are told in
// the report, item by item.
cv::Result<PutBackReport> put_back(const std::string& home, std::int64_t id, bool dry_run) {
    auto history = load(home);
    if (!history) {
        return history.error();
    }
    const auto found = std::find_if(history->removals.begin(), history->removals.end(),
                                    [id](const Removal& r) { return r.id == id; });
    if (found == history->removals.end()) {
        return Error{kNoSuchRemoval,
                     "No removal with the ID " + std::to_string(id) + " is in the history."};
    }
    // Stopped here because moved items could not be marked afterwards; a dry run marks nothing and
    // may go on.
    if (history->newer && !dry_run) {
        return Error{kNewerFormat, "The history was written by a later version of Clearvane, "
                                   "which this version cannot record put-backs in; nothing was "
                                   "put back."};
    }
    const Removal& removal = *found;
    const std::string trash = home + "/.Trash";
    PutBackReport report;
    report.id = id;
    report.dry_run = dry_run;
    // report.items, holder and candidate all share the index of removal.items, which the loops
    // below depend on.
    report.items.resize(removal.items.size());

    // Which items are to go back and are well formed; those inside another go with it.
    std::vector<std::optional<std::size_t>> holder(removal.items.size());
    std::vector<bool> candidate(removal.items.size(), false);
    for (std::size_t i = 0; i < removal.items.size(); ++i) {
        const Item& item = removal.items[i];
        PutBackItem& out = report.items[i];
        out.path = item.path;
        out.entry = item.entry;
        if (item.to != Destination::UserTrash) {
            out.outcome = Outcome::CannotComeBack;
            out.reason = cannot_reason(item.to);
        } else if (item.put_back) {
            // Must come before the entry is looked at: an item already back has normally left the
            // Trash and would otherwise be refused as missing.
            out.outcome = Outcome::AlreadyBack;
            out.reason = "it was put back on " + date_text(*item.put_back);
        } else if (!normal_absolute(item.path) || !normal_absolute(item.entry) ||
                   !strictly_inside(item.entry, trash) || item.path == home) {
            out.reason = "the history names it outside your Trash or in no place it can go back to";
        } else {
            candidate[i] = true;
        }
    }
    for (std::size_t i = 0; i < removal.items.size(); ++i) {
        for (std::size_t j = 0; j < removal.items.size() && candidate[i]; ++j) {
            // Of all candidates that hold the entry, the shortest is the outermost. For A, A/B and
            // A/B/c in the Trash, c ends with A in whatever order they are listed, so a holder
            // never has a holder itself.
            if (j != i && candidate[j] &&
                strictly_inside(removal.items[i].entry, removal.items[j].entry) &&
                (!holder[i] ||
                 removal.items[j].entry.size() < removal.items[*holder[i]].entry.size())) {
                holder[i] = j;
            }
        }
    }
    for (std::size_t i = 0; i < removal.items.size(); ++i) {
        if (candidate[i] && !holder[i]) {
            put_back_one(removal.items[i], home, dry_run, report.items[i]);
        }
    }
    std::vector<std::string> back;
    // A separate pass, since a holder may stand later in the list than what it holds, and its
    // outcome must be final first.
    for (std::size_t i = 0; i < removal.items.size(); ++i) {
        if (!candidate[i]) {
            continue;
        }
        PutBackItem& out = report.items[i];
        if (holder[i]) {
            const PutBackItem& outer = report.items[*holder[i]];
            const bool goes =
                outer.outcome == Outcome::PutBack || outer.outcome == Outcome::WouldPutBack;
            out.outcome = goes ? Outcome::WithFolder : Outcome::Refused;
            out.reason = (goes ? (dry_run ? "it would go back inside " : "it went back inside ")
                               : "it stays in your Trash inside ") +
                         quoted(outer.path);
        }
        // Held items are recorded under their own paths, or a later call would look for them in
        // the Trash again. WouldPutBack is left out, so a dry run never writes the history.
        if (out.outcome == Outcome::PutBack || (out.outcome == Outcome::WithFolder && !dry_run)) {
            back.push_back(out.path);
        }
    }
    if (!back.empty()) {
        if (Status marked = mark_put_back(home, id, back, std::chrono::system_clock::now());
            !marked) {
            report.note =
                "The history could not record what was put back (" + marked.error().message + ").";
        }
    }
    return report;
}

} // namespace cv::history
