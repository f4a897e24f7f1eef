/*
 * Matches a user's processes by executable path against the resolved bundle folder, and terminates
 * from that same list, so what is stopped and what is answered come from one look.
 */
#include "shared/running_copies.h"

#include "platform/fs/fs.h"
#include "platform/securefs/securefs.h"

namespace cv {

std::vector<process::RunningApplication> running_copies(const std::string& bundle, uid_t user) {
    std::vector<process::RunningApplication> out;
    // Paths are compared as plain text below, so the folder must be resolved first. Failure
    // answers the same as nothing running.
    const auto resolved = securefs::resolve_parent(bundle);
    if (!resolved) {
        return out;
    }
    // A link is removed as a link: what runs from its target stays.
    const auto attributes = fs::attributes(*resolved);
    if (!attributes || attributes->type != fs::FileType::Directory) {
        return out;
    }
    const std::string inside = *resolved + "/";
    for (process::RunningApplication& app : process::running_applications()) {
        if (app.uid == user && app.executable.starts_with(inside)) {
            out.push_back(std::move(app));
        }
    }
    return out;
}

std::vector<process::RunningApplication> stop_running_copies(const std::string& bundle,
                                                             uid_t user) {
    std::vector<process::RunningApplication> stopped = running_copies(bundle, user);
    // The outcome is not checked: a copy that could not be terminated stays in the answer.
    for (const process::RunningApplication& app : stopped) {
        (void)process::force_terminate(app);
    }
    return stopped;
}

} // namespace cv
