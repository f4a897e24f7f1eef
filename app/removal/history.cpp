#include "app/removal/history.h"

#include "app/removal/home_sweep.h"
#include "platform/diskio/diskio.h"
#include "platform/fs/fs.h"
#include "platform/process/process.h"
#include "platform/text/text.h"
#include "shared/plan/plan_files.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <set>

namespace cv::history {
namespace {

constexpr const char* kFileName = "History.plist";

// A history grows with every removal: larger than an outside list, still capped, so that a
// crafted file costs a reader no more than a long history does.
plist::Limits history_limits() {
    plist::Limits limits;
    limits.max_bytes = 16u << 20;
    limits.max_values = 1u << 21;
    limits.max_entries = 1u << 21;
    return limits;
}

Error damaged(const std::string& file, const std::string& why) {
    return Error{kDamaged, "The history of removals " + text::printable(file) +
                               " cannot be read: " + why + "."};
}

bool inside(const std::string& item, const std::string& folder) {
    return item == folder ||
           (item.size() > folder.size() && item.starts_with(folder) && item[folder.size()] == '/');
}

std::optional<std::uint64_t> unsigned_at(const plist::Value& dict, std::string_view key,
                                         bool& wrong) {
    const plist::Value* v = dict.find(key);
    if (v == nullptr) {
        return std::nullopt;
    }
    const std::int64_t* i = v->as_integer();
    if (i == nullptr) {
        wrong = true;
        return std::nullopt;
    }
    // Device and inode numbers are unsigned 64-bit; libplist hands those beyond INT64_MAX back
    // as their bit pattern, so the cast gives them back whole.
    return static_cast<std::uint64_t>(*i);
}

std::optional<std::string> text_at(const plist::Value& dict, std::string_view key, bool& wrong) {
    const plist::Value* v = dict.find(key);
    if (v == nullptr) {
        return std::nullopt;
    }
    const std::string* s = v->as_string();
    if (s == nullptr) {
        wrong = true;
        return std::nullopt;
    }
    return *s;
}

std::optional<plist::Date> date_at(const plist::Value& dict, std::string_view key, bool& wrong) {
    const plist::Value* v = dict.find(key);
    if (v == nullptr) {
        return std::nullopt;
    }
    const plist::Date* d = std::get_if<plist::Date>(&v->v);
    if (d == nullptr) {
        wrong = true;
        return std::nullopt;
    }
    return *d;
}

Result<Item> item_from(const plist::Value& value) {
    if (value.as_dict() == nullptr) {
        return Error{kDamaged, "an item is not a dictionary"};
    }
    bool wrong = false;
    Item item;
    const auto path = text_at(value, "Path", wrong);
    const auto to = text_at(value, "Destination", wrong);
    if (wrong || !path || !to || !path->starts_with('/')) {
        return Error{kDamaged, "an item has no absolute Path or no Destination text"};
    }
    item.path = *path;
    const auto destination = destination_from(*to);
    // A destination a later version added: nothing this version may put back.
    item.to = destination.value_or(Destination::Unknown);
    item.entry = text_at(value, "TrashEntry", wrong).value_or("");
    item.trash_name = text_at(value, "TrashName", wrong).value_or("");
    item.device = unsigned_at(value, "Device", wrong);
    item.inode = unsigned_at(value, "Inode", wrong);
    item.size = unsigned_at(value, "Size", wrong);
    item.put_back = date_at(value, "PutBack", wrong);
    if (wrong) {
        return Error{kDamaged, "an item of " + text::printable(item.path) +
                                   " holds a value of the wrong kind"};
    }
    return item;
}

// A moment in UTC: yyyy-MM-ddTHH:mm:ssZ, or compact for a file name.
std::string utc_text(std::time_t t, bool compact) {
    std::tm tm{};
    std::array<char, 32> out{};
    if (::gmtime_r(&t, &tm) != nullptr) {
        (void)(compact ? std::strftime(out.data(), out.size(), "%Y%m%dT%H%M%SZ", &tm)
                       : std::strftime(out.data(), out.size(), "%Y-%m-%dT%H:%M:%SZ", &tm));
    }
    return out.data();
}

// An item in a Trash, with the name it has directly in that Trash, its entry not looked at.
Item in_trash_unread(const std::string& path, Destination to, const std::string& entry,
                     const std::string& trash) {
    Item item{path, to, entry, {}, {}, {}, {}, {}};
    if (inside(entry, trash) && entry.size() > trash.size()) {
        const std::string rest = entry.substr(trash.size() + 1);
        item.trash_name = rest.substr(0, rest.find('/'));
    }
    return item;
}

std::string unique_aside_name(const std::string& file) {
    std::string base = file + ".damaged-" + utc_text(std::time(nullptr), true);
    std::string name = base;
    for (int n = 2; fs::exists_no_follow(name); ++n) {
        name = base + "-" + std::to_string(n);
    }
    return name;
}

// The file written again with tree, in the user's private folder.
Status write(const std::string& home, const plist::Value& tree) {
    const std::string folder = plan::user_plan_folder(home);
    if (Status made = fs::make_private_folder(folder); !made) {
        return made;
    }
    return plist::write_file(file_of(home), tree, plist::Format::Xml, 0600);
}

// Removals from the window and the command line may end at the same moment: each reads,
// changes and writes the history under this lock, so neither record is lost.
Result<fs::FileLock> lock_history(const std::string& home) {
    const std::string folder = plan::user_plan_folder(home);
    if (Status made = fs::make_private_folder(folder); !made) {
        return made.error();
    }
    return fs::FileLock::take(file_of(home) + ".lock");
}

} // namespace

const char* destination_name(Destination to) {
    switch (to) {
    case Destination::UserTrash:
        return "user-trash";
    case Destination::RootTrash:
        return "root-trash";
    case Destination::Deleted:
        return "deleted";
    case Destination::Unknown:
        return "unknown";
    }
    return "unknown";
}

std::optional<Destination> destination_from(std::string_view name) {
    for (Destination d : {Destination::UserTrash, Destination::RootTrash, Destination::Deleted,
                          Destination::Unknown}) {
        if (name == destination_name(d)) {
            return d;
        }
    }
    return std::nullopt;
}

std::size_t Removal::count(Destination to) const {
    return static_cast<std::size_t>(
        std::count_if(items.begin(), items.end(), [to](const Item& i) { return i.to == to; }));
}

std::string file_of(const std::string& home) {
    return text::append_path_component(plan::user_plan_folder(home), kFileName);
}

plist::Value to_value(const Removal& removal) {
    plist::Array items;
    for (const Item& item : removal.items) {
        plist::Dict d{{"Path", item.path}, {"Destination", destination_name(item.to)}};
        if (!item.entry.empty()) {
            d["TrashEntry"] = item.entry;
        }
        if (!item.trash_name.empty()) {
            d["TrashName"] = item.trash_name;
        }
        if (item.device) {
            d["Device"] = static_cast<std::int64_t>(*item.device);
        }
        if (item.inode) {
            d["Inode"] = static_cast<std::int64_t>(*item.inode);
        }
        if (item.size) {
            d["Size"] = static_cast<std::int64_t>(*item.size);
        }
        if (item.put_back) {
            d["PutBack"] = *item.put_back;
        }
        items.emplace_back(std::move(d));
    }
    return plist::Dict{{"ID", removal.id},
                       {"Date", removal.when},
                       {"Command", removal.command},
                       {"ApplicationName", removal.app_name},
                       {"ApplicationIdentifier", removal.app_identifier},
                       {"ApplicationPath", removal.app_path},
                       {"Items", std::move(items)}};
}

Result<Removal> from_value(const plist::Value& value, bool numbered) {
    if (value.as_dict() == nullptr) {
        return Error{kDamaged, "a removal is not a dictionary"};
    }
    bool wrong = false;
    Removal removal;
    const plist::Value* id = value.find("ID");
    const auto when = date_at(value, "Date", wrong);
    const std::int64_t* number = id != nullptr ? id->as_integer() : nullptr;
    if (number == nullptr || *number < (numbered ? 1 : 0) || !when) {
        return Error{kDamaged, "a removal has no ID (a positive integer) or no Date"};
    }
    removal.id = *number;
    removal.when = *when;
    removal.command = text_at(value, "Command", wrong).value_or("");
    removal.app_name = text_at(value, "ApplicationName", wrong).value_or("");
    removal.app_identifier = text_at(value, "ApplicationIdentifier", wrong).value_or("");
    removal.app_path = text_at(value, "ApplicationPath", wrong).value_or("");
    const plist::Value* items = value.find("Items");
    if (wrong || items == nullptr || items->as_array() == nullptr) {
        return Error{kDamaged, "removal " + std::to_string(removal.id) +
                                   " holds a value of the wrong kind or no Items list"};
    }
    for (const plist::Value& v : *items->as_array()) {
        auto item = item_from(v);
        if (!item) {
            return Error{kDamaged,
                         "removal " + std::to_string(removal.id) + ": " + item.error().message};
        }
        removal.items.push_back(std::move(*item));
    }
    return removal;
}

Result<History> load(const std::string& home) {
    const std::string file = file_of(home);
    History history;
    if (!fs::exists_no_follow(file)) {
        history.tree = plist::Dict{{"FormatVersion", kFormatVersion}, {"Removals", plist::Array{}}};
        return history;
    }
    history.exists = true;
    auto loaded = plist::load_file(file, history_limits());
    if (!loaded) {
        if (loaded.error().code == EINVAL || loaded.error().code == EFBIG ||
            loaded.error().code == EISDIR) {
            return damaged(file, loaded.error().code == EFBIG
                                     ? "it is larger than a history may be"
                                     : "it is not a property list of this kind");
        }
        return Error{loaded.error().code, "The history of removals " + text::printable(file) +
                                              " cannot be read (" + loaded.error().message + ")."};
    }
    history.tree = std::move(*loaded);
    const plist::Value* version = history.tree.find("FormatVersion");
    const plist::Value* removals = history.tree.find("Removals");
    const std::int64_t* number = version != nullptr ? version->as_integer() : nullptr;
    const plist::Array* list = removals != nullptr ? removals->as_array() : nullptr;
    if (history.tree.as_dict() == nullptr || number == nullptr || *number < 1 || list == nullptr) {
        return damaged(file, "it has no FormatVersion or no Removals list");
    }
    history.newer = *number > kFormatVersion;
    std::set<std::int64_t> ids;
    for (const plist::Value& v : *list) {
        auto removal = from_value(v);
        if (!removal) {
            return damaged(file, removal.error().message);
        }
        if (!ids.insert(removal->id).second) {
            return damaged(file, "two removals have the ID " + std::to_string(removal->id));
        }
        history.removals.push_back(std::move(*removal));
    }
    return history;
}

std::optional<std::uint64_t> size_of(const std::string& path) {
    const auto attributes = fs::attributes(path);
    if (!attributes) {
        return std::nullopt;
    }
    if (attributes->type == fs::FileType::Directory) {
        return diskio::regular_files_size(path);
    }
    return attributes->size;
}

Item in_user_trash(const std::string& path, const std::string& entry, const std::string& trash) {
    Item item = in_trash_unread(path, Destination::UserTrash, entry, trash);
    if (const auto attributes = fs::attributes(entry)) {
        item.device = static_cast<std::uint64_t>(attributes->device);
        item.inode = static_cast<std::uint64_t>(attributes->inode);
        item.size = size_of(entry);
    }
    return item;
}

Result<Appended> append(const std::string& home, Removal removal) {
    auto lock = lock_history(home);
    if (!lock) {
        return Error{lock.error().code, "The history of removals could not be locked, so this "
                                        "removal was not recorded (" +
                                            lock.error().message + ")."};
    }
    Appended out;
    auto history = load(home);
    if (!history && history.error().code != kDamaged) {
        return history.error();
    }
    if (!history) {
        // Kept beside it under a name of its own, for the user to look at: never written over.
        const std::string file = file_of(home);
        const std::string aside = unique_aside_name(file);
        if (Status moved = fs::move_item(file, aside); !moved) {
            return Error{kDamaged, history.error().message +
                                       " It could not be set aside, so this removal was not "
                                       "recorded (" +
                                       moved.error().message + ")."};
        }
        out.note = history.error().message + " It was kept as " + text::printable(aside) +
                   " and a new history begun.";
        history = load(home);
        if (!history) {
            return history.error();
        }
    }
    if (history->newer) {
        return Error{kNewerFormat, "The history of removals " + text::printable(file_of(home)) +
                                       " was written by a later version of Clearvane; this "
                                       "removal was not recorded in it."};
    }
    std::int64_t highest = 0;
    for (const Removal& r : history->removals) {
        highest = std::max(highest, r.id);
    }
    removal.id = highest + 1;
    out.id = removal.id;
    auto& root = std::get<plist::Dict>(history->tree.v);
    std::get<plist::Array>(root["Removals"].v).push_back(to_value(removal));
    if (Status written = write(home, history->tree); !written) {
        return written.error();
    }
    return out;
}

Status mark_put_back(const std::string& home, std::int64_t id,
                     const std::vector<std::string>& paths, plist::Date when) {
    auto lock = lock_history(home);
    if (!lock) {
        return lock.error();
    }
    auto history = load(home);
    if (!history) {
        return history.error();
    }
    if (history->newer) {
        return Error{kNewerFormat, "the history was written by a later version of Clearvane"};
    }
    const std::set<std::string> marked(paths.begin(), paths.end());
    // load() has checked every kind on the way.
    auto& root = std::get<plist::Dict>(history->tree.v);
    for (plist::Value& r : std::get<plist::Array>(root["Removals"].v)) {
        const plist::Value* rid = r.find("ID");
        const std::int64_t* number = rid != nullptr ? rid->as_integer() : nullptr;
        if (number == nullptr || *number != id) {
            continue;
        }
        auto& dict = std::get<plist::Dict>(r.v);
        for (plist::Value& item : std::get<plist::Array>(dict["Items"].v)) {
            const std::string* path = item.find_string("Path");
            if (path != nullptr && marked.contains(*path)) {
                std::get<plist::Dict>(item.v)["PutBack"] = when;
            }
        }
        return write(home, history->tree);
    }
    return Error{kNoSuchRemoval, "no removal " + std::to_string(id) + " in the history"};
}

Removal from_report(const RemovalReport& report, const std::string& identifier,
                    const std::string& command, const std::string& home,
                    const std::vector<std::string>& homes, bool read_entries) {
    Removal removal;
    removal.when = std::chrono::system_clock::now();
    removal.command = command;
    removal.app_name = report.name;
    removal.app_identifier = identifier;
    removal.app_path = report.install_path;
    const std::string trash = home + "/.Trash";
    for (const ItemWent& went : report.went) {
        const bool elsewhere = !inside(went.path, home) &&
                               std::any_of(homes.begin(), homes.end(), [&](const std::string& h) {
                                   return h != home && inside(went.path, h);
                               });
        if (elsewhere) {
            continue;
        }
        switch (went.to) {
        case ItemWent::To::UserTrash:
            if (inside(went.entry, trash)) {
                // Another user's entry is read by that user's worker, never by root.
                removal.items.push_back(
                    read_entries
                        ? in_user_trash(went.path, went.entry, trash)
                        : in_trash_unread(went.path, Destination::UserTrash, went.entry, trash));
            } else {
                // Another home's Trash, which this user's history does not hold.
                continue;
            }
            break;
        case ItemWent::To::RootTrash:
            removal.items.push_back(in_trash_unread(went.path, Destination::RootTrash, went.entry,
                                                    "/private/var/root/.Trash"));
            break;
        case ItemWent::To::Deleted:
            removal.items.push_back(Item{went.path, Destination::Deleted, {}, {}, {}, {}, {}, {}});
            break;
        case ItemWent::To::Unknown:
            removal.items.push_back(Item{went.path, Destination::Unknown, {}, {}, {}, {}, {}, {}});
            break;
        }
    }
    return removal;
}

std::vector<std::string> record(const RemovalReport& report, const std::string& identifier,
                                const std::string& command, const std::string& home,
                                std::vector<HomeSweep>* homes) {
    std::vector<std::string> notes;
    if (report.went.empty()) {
        return notes; // nothing went: nothing to record
    }
    std::vector<std::string> home_paths;
    if (homes != nullptr) {
        for (const HomeSweep& h : *homes) {
            home_paths.push_back(h.account().home);
        }
    }
    // Root's own part: what lay in no user's home.
    if (Removal mine = from_report(report, identifier, command, home, home_paths);
        !mine.items.empty()) {
        auto appended = append(home, std::move(mine));
        if (!appended) {
            notes.push_back(appended.error().message);
        } else if (!appended->note.empty()) {
            notes.push_back(appended->note);
        }
    }
    if (homes == nullptr) {
        return notes;
    }
    for (HomeSweep& h : *homes) {
        Removal theirs =
            from_report(report, identifier, command, h.account().home, home_paths, false);
        // The user's history says what went from their home, and the application with it.
        if (theirs.items.empty()) {
            continue;
        }
        auto written = h.record_history(plist::to_xml(to_value(theirs)));
        if (!written) {
            notes.push_back("The history of " + h.account().name +
                            " could not be written: " + written.error().message);
        } else if (!written->empty()) {
            notes.push_back(*written);
        }
    }
    return notes;
}

std::vector<std::string> record_orphans(const OrphanChoice& choice,
                                        const std::vector<OrphanOutcome>& outcomes,
                                        const std::string& command, const std::string& home) {
    std::vector<std::string> notes;
    const std::string trash = home + "/.Trash";
    // Root's own Trash is root's Trash: nothing the user's put back may take from.
    const bool as_root = process::current_user() == 0;
    for (const orphans::Group* group : choice.groups) {
        Removal removal;
        removal.when = std::chrono::system_clock::now();
        removal.command = command;
        removal.app_name = group->names.empty() ? group->belongs_to : group->names.front();
        removal.app_identifier = group->belongs_to;
        for (const orphans::Item& item : group->items) {
            const auto outcome =
                std::find_if(outcomes.begin(), outcomes.end(), [&](const OrphanOutcome& o) {
                    return o.path == item.path && o.to.has_value();
                });
            if (outcome == outcomes.end()) {
                continue;
            }
            const std::string& entry = *outcome->to;
            removal.items.push_back(
                !as_root && inside(entry, trash)
                    ? in_user_trash(item.path, entry, trash)
                    : in_trash_unread(item.path, Destination::RootTrash, entry,
                                      as_root ? trash : "/private/var/root/.Trash"));
        }
        if (removal.items.empty()) {
            continue;
        }
        if (auto appended = append(home, std::move(removal)); !appended) {
            notes.push_back(appended.error().message);
        } else if (!appended->note.empty()) {
            notes.push_back(appended->note);
        }
    }
    return notes;
}

Unrecoverable cannot_be_put_back(const std::vector<std::string>& deleted,
                                 const std::vector<std::string>& trashed,
                                 const std::vector<std::string>& homes) {
    Unrecoverable lost;
    lost.deleted = deleted.size();
    for (const std::string& item : trashed) {
        if (std::none_of(homes.begin(), homes.end(),
                         [&](const std::string& h) { return inside(item, h); })) {
            ++lost.to_root_trash;
        }
    }
    return lost;
}

std::string cannot_be_put_back_text(const Unrecoverable& lost, bool runs_instructions) {
    const auto items = [](std::size_t n) {
        return std::to_string(n) + (n == 1 ? " item" : " items");
    };
    std::string out;
    if (lost.total() > 0) {
        out = items(lost.total()) + " will be deleted and cannot be put back: ";
        std::vector<std::string> parts;
        if (lost.deleted == 1) {
            parts.emplace_back("the application itself");
        } else if (lost.deleted > 1) {
            parts.push_back(items(lost.deleted) + " deleted outright");
        }
        if (lost.to_root_trash > 0) {
            parts.push_back(items(lost.to_root_trash) + " outside your home folder, which " +
                            (lost.to_root_trash == 1 ? "goes" : "go") + " to root's Trash");
        }
        out += parts[0] + (parts.size() > 1 ? ", and " + parts[1] : "") + ".";
    }
    if (runs_instructions) {
        out += std::string(out.empty() ? "" : " ") +
               "Nor can what the removal instructions delete as root.";
    }
    return out;
}

std::string date_text(plist::Date when) {
    return utc_text(std::chrono::system_clock::to_time_t(when), false);
}

} // namespace cv::history
