/*
 * Deletes or trashes an item only after its path has been resolved and compared with the protected
 * folders of the homes concerned. removal_target makes that decision; trash_guarded and
 * remove_guarded ask it first, then act on the resolved path, not on the one they were given. The
 * homes are the process's own and the acting one, a mutex-guarded global that has to be set before
 * a removal starts for it to count there.
 */
#include "shared/guarded_removal.h"

#include "platform/fs/fs.h"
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

} // namespace

void set_acting_home(const std::string& home) {
    std::lock_guard lock(g_home_mutex);
    g_home = home;
}

std::optional<std::string> acting_home() {
    std::lock_guard lock(g_home_mutex);
    return g_home;
}

// Builds a fresh list per call: one entry, or two once an acting home is set. A removal that
// already holds its list keeps it when set_acting_home runs meanwhile.
std::vector<std::string> removal_homes() {
    std::vector<std::string> homes = {securefs::real_path_or_same(fs::home_directory())};
    if (const auto acting = acting_home()) {
        homes.push_back(securefs::real_path_or_same(*acting));
    }
    return homes;
}

RemovalTarget removal_target(const std::string& path, const std::vector<std::string>& homes) {
    RemovalTarget target;
    target.resolved = securefs::resolve_parent(path);
    if (!target.resolved) {
        target.refusal = "not a single item: " + text::printable(path);
    } else if (is_protected_folder(*target.resolved, homes)) {
        target.refusal = "protected folder: " + text::printable(*target.resolved);
        // Callers test only resolved, so it must be empty on refusal. The reset comes after the
        // message, which still prints the path.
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
    }
    return moved;
}

Status remove_guarded(const std::string& path, std::string_view name, RemovalStep step) {
    // Handled before the check below because trash_guarded does its own; the string it returns on
    // success is dropped.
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
        // The mode change is best effort: its result is ignored and the tree removal alone decides
        // the status.
        return removal::remove_tree(item);
    case RemovalStep::RemoveEmpty:
        return removal::remove_empty_directory(item);
    }
    return Error{EINVAL, "unknown removal step"};
}

} // namespace cv
