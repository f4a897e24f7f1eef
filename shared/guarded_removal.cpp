/*
 * Puts a guard in front of the calls that trash or delete an item. A path is first resolved and
 * judged by removal_target against the protected homes and the owners found in shared places; only
 * a resolved item goes on to the trash or removal calls, and a refusal comes back as EPERM. The
 * acting home is one value for the whole process behind a mutex, while the acting user and the
 * current move log belong to a thread, so both must be set on the thread that removes.
 */
#include "shared/guarded_removal.h"

#include "platform/fs/fs.h"
#include "platform/process/process.h"
#include "platform/securefs/securefs.h"
#include "platform/sys/sys.h"
#include "platform/syslog/syslog.h"
#include "platform/text/text.h"
#include "platform/trash/remove.h"
#include "platform/trash/trash.h"
#include "shared/safety.h"

#include <cerrno>
#include <mutex>

namespace cv {
namespace {

// Several threads may run removals; the text itself must not tear.
std::mutex g_home_mutex;
std::optional<std::string> g_home;

// Per thread: the helper serves each request on its connection's own thread.
thread_local std::optional<uid_t> t_acting_user;

constexpr std::string_view kSharedPlaces[] = {"/Users/Shared", "/private/var/folders"};

// In a shared place, the first entry from that place down to the resolved item that is neither
// the acting user's nor root's, with its owner; none outside them or when all are.
std::optional<std::string> another_users_entry(const std::string& resolved) {
    // With acting user 501, entries owned by 0 or 501 pass and the first one owned by 502 is
    // reported.
    const uid_t user = acting_user();
    for (const std::string_view place : kSharedPlaces) {
        if (resolved.size() <= place.size() ||
            !text::is_within_ascii_ignoring_case(resolved, place)) {
            continue;
        }
        // Each round lengthens the entry by one component. For "/Users/Shared/a/b" the start is
        // 13, the next slash is at 15 and "/Users/Shared/a" is judged; then no slash follows, the
        // whole path is judged and the loop ends.
        std::size_t at = place.size();
        while (at < resolved.size()) {
            const std::size_t next = resolved.find('/', at + 1);
            const std::string entry = resolved.substr(0, next);
            const auto attributes = fs::attributes(entry);
            if (!attributes) {
                return std::nullopt; // nothing there to take
            }
            if (attributes->owner != 0 && attributes->owner != user) {
                return text::printable(entry) + " belongs to uid " +
                       std::to_string(attributes->owner);
            }
            at = next == std::string::npos ? resolved.size() : next;
        }
    }
    return std::nullopt;
}

thread_local TrashMoveLog* t_trash_log = nullptr;

} // namespace

// The value stays until the next call on the same thread; passing none brings back the process's
// own user.
void set_acting_user(std::optional<uid_t> user) {
    t_acting_user = user;
}

uid_t acting_user() {
    return t_acting_user.value_or(process::current_user());
}

void set_acting_home(const std::string& home) {
    std::lock_guard lock(g_home_mutex);
    g_home = home;
}

// Returns a copy made under the lock, so the caller's text stays whole when another thread sets a
// new home.
std::optional<std::string> acting_home() {
    std::lock_guard lock(g_home_mutex);
    return g_home;
}

std::vector<std::string> removal_homes() {
    std::vector<std::string> homes = {securefs::real_path_or_same(fs::home_directory())};
    if (const auto acting = acting_home()) {
        homes.push_back(securefs::real_path_or_same(*acting));
    }
    return homes;
}

// Callers test only resolved: it is set when the item may be taken, and refusal is then empty.
RemovalTarget removal_target(const std::string& path, const std::vector<std::string>& homes) {
    RemovalTarget target;
    target.resolved = securefs::resolve_parent(path);
    if (!target.resolved) {
        target.refusal = "not a single item: " + text::printable(path);
    } else if (is_protected_folder(*target.resolved, homes)) {
        // The refusal is worded before the reset, because it quotes the resolved path.
        target.refusal = "protected folder: " + text::printable(*target.resolved);
        target.resolved.reset();
    } else if (const auto other = another_users_entry(*target.resolved)) {
        target.refusal =
            "another user's item: " + text::printable(*target.resolved) + ", " + *other;
        target.resolved.reset();
    }
    return target;
}

Result<std::string> trash_guarded(const std::string& path, std::string_view name) {
    const RemovalTarget target = removal_target(path, removal_homes());
    if (!target.resolved) {
        syslog::notice("MSG " + std::string(name) + " skipped, " + target.refusal);
        return Error{EPERM, target.refusal};
    }
    const std::string& item = *target.resolved;
    auto moved = trash::move_to_trash(item);
    if (!moved) {
        // The application's own failures (root's items) are expected; root's are news.
        if (sys::is_superuser()) {
            syslog::notice("MSG " + std::string(name) + " failed: " + text::printable(item) + ": " +
                           text::printable(moved.error().message));
        }
    } else if (t_trash_log != nullptr) {
        // Only a move that succeeded is recorded.
        t_trash_log->moves_.push_back(TrashMove{path, *moved});
    }
    return moved;
}

// Logs nest by keeping the outer pointer, so they must end on their own thread in the reverse
// order of their creation.
TrashMoveLog::TrashMoveLog() : outer_(t_trash_log) {
    t_trash_log = this;
}

TrashMoveLog::~TrashMoveLog() {
    t_trash_log = outer_;
}

Status remove_guarded(const std::string& path, std::string_view name, RemovalStep step) {
    // Trash leaves before the check below, since trash_guarded judges the path and logs a refusal
    // itself.
    if (step == RemovalStep::Trash) {
        auto moved = trash_guarded(path, name);
        if (!moved) {
            return moved.error();
        }
        return Ok{};
    }
    const RemovalTarget target = removal_target(path, removal_homes());
    if (!target.resolved) {
        syslog::notice("MSG " + std::string(name) + " skipped, " + target.refusal);
        return Error{EPERM, target.refusal};
    }
    const std::string& item = *target.resolved;
    switch (step) {
    case RemovalStep::Trash:
        break; // above
    case RemovalStep::Remove:
        return removal::remove_tree(item);
    case RemovalStep::ForceRemove:
        (void)removal::set_mode_no_follow(item, 0777);
        return removal::remove_tree(item);
    case RemovalStep::RemoveEmpty:
        return removal::remove_empty_directory(item);
    }
    // Reached only by a value outside the enumeration, as Trash has returned earlier.
    return Error{EINVAL, "unknown removal step"};
}

} // namespace cv
