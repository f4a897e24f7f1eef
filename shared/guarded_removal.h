// The one way a removal reaches the disk, in both deliverables: the path's folder resolved
// without following a link of another user, a protected folder refused, the refusal logged,
// then the item trashed or removed.
#pragma once

#include "platform/base/result.h"

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace cv {

// The home folder a removal acts for besides the process's own: the helper, running as root,
// sets the one of each request's plan; in the application there is none.
void set_acting_home(const std::string& home);
std::optional<std::string> acting_home();

// The user a removal on this thread acts for: the helper sets the connecting user of each
// request. In the places every user shares (/Users/Shared, /private/var/folders) the guard lets
// a removal take only what belongs to that user or to root, every folder from the shared place
// down to the item included; with none set, to the process's own user or root.
void set_acting_user(std::optional<uid_t> user);
// The user set on this thread, or the process's own.
uid_t acting_user();

// The homes whose folders the guard protects: the process's own and the acting one, resolved.
std::vector<std::string> removal_homes();

// What the guard makes of a path: the resolved item, or why it is refused ("not a single item:
// ...", "protected folder: ..." or "another user's item: ...", names shown printable).
struct RemovalTarget {
    std::optional<std::string> resolved;
    std::string refusal;
};
RemovalTarget removal_target(const std::string& path, const std::vector<std::string>& homes);

enum class RemovalStep {
    Trash,       // into the acting account's Trash; a failure as root is logged
    Remove,      // rm -rf of the item itself
    ForceRemove, // chmod 0777 of the item itself, then rm -rf whatever that did
    RemoveEmpty, // rmdir: only a folder empty at that moment
};

// Judges the path against removal_homes(), logs a refusal as "MSG <name> skipped, <why>", and
// otherwise takes the step on the resolved item. EPERM for a refusal, else the step's result.
Status remove_guarded(const std::string& path, std::string_view name, RemovalStep step);

// The Trash step of remove_guarded, answering where in the Trash the item went.
Result<std::string> trash_guarded(const std::string& path, std::string_view name);

// One item the Trash step moved: the path as the caller named it, and its entry in the Trash.
struct TrashMove {
    std::string path;
    std::string entry;
};

// While one lives, every Trash step taken on its thread is written down in it, so that a removal
// can say afterwards where each of its items went (once it has looked that the entry is there).
// The innermost one on a thread takes the steps.
class TrashMoveLog {
public:
    TrashMoveLog();
    ~TrashMoveLog();
    TrashMoveLog(const TrashMoveLog&) = delete;
    TrashMoveLog& operator=(const TrashMoveLog&) = delete;

    const std::vector<TrashMove>& moves() const { return moves_; }

private:
    friend Result<std::string> trash_guarded(const std::string& path, std::string_view name);
    std::vector<TrashMove> moves_;
    TrashMoveLog* outer_;
};

} // namespace cv
