// The application's side of the helper: where it is installed, whether the installed one is the
// one this application carries, the connection that only ever reaches it, and the removal
// request with its reply read in one place.
#pragma once

#include "platform/base/result.h"
#include "platform/xpc/xpc.h"

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace cv::helper {

// "/Library/LaunchDaemons/<label>.plist" and "/Library/PrivilegedHelperTools/<label>".
const std::string& job_description_path();
const std::string& installed_tool_path();

inline constexpr const char* kVersionKey = "DaemonServer Version";
inline constexpr const char* kMissingVersion = "NULL";

// The version this application carries in its bundle information, or "NULL".
std::string application_version();

enum class InstallState {
    Current,  // job description present, same version as the application's
    Missing,  // no job description
    Outdated, // job description present with another (or no) version
};

struct Installed {
    InstallState state = InstallState::Missing;
    std::string installed_version; // "NULL" when absent or unreadable
    std::string application_version;
};

// Judged from the installed job description alone; changes nothing and asks nothing of the
// helper (the Removal Engine dialog's check is the one that retires an outdated helper).
Installed installed_state();

// The job behind the helper's name is the installed helper: a root-owned job description that
// nobody else may write, whose program is the installed helper executable, itself root's and
// writable by root alone. The error says which of these fails.
Status verify_installed();

// A connection to the helper's service, made only when verify_installed() holds and root
// serves the socket.
Result<xpc::Connection> connect();

// What came back from a removal request. Every caller reads the reply through read_reply.
struct DeleteReply {
    enum class Kind {
        Success,     // "MSG DeleteFoldersFiles: Success"
        Failed,      // "MSG DeleteFoldersFiles: Failed": the helper refused the request
        Unreachable, // no connection, or not our helper at the other end
        NoReply,     // the connection dropped or the time ran out before a reply
        Unknown,     // a reply in no form we know
    };
    Kind kind = Kind::Unreachable;
    std::string status;             // the reply's first line as received
    std::vector<std::string> notes; // further lines: what the helper says it did not do, and why
    // What the helper moved into root's Trash and found there when it replied, each as the
    // path the removal named and its entry there, both as text::printable writes them.
    struct InRootTrash {
        std::string path;
        std::string entry;
    };
    std::vector<InRootTrash> in_root_trash;
    bool in_root_trash_whole = true; // false: the reply had no room for every such item
    // The entries of the keep file that root ignored: they named nothing its sweeps take.
    std::vector<std::string> keep_ignored{};
    std::string error; // why there was no reply (Unreachable, NoReply)
};

DeleteReply read_reply(const std::string& text);

// A removal waits for its command lines without a limit of its own: minutes, not seconds, and
// never less than the fixed pause the request once had.
inline constexpr std::chrono::milliseconds kDeleteTimeout = std::chrono::minutes(10);

// Sends Listener_Msg_DeleteFoldersFiles: and waits for the reply (up to timeout).
DeleteReply request_delete_folders_files(std::chrono::milliseconds timeout = kDeleteTimeout);

// What root did with the system's leftovers of removed applications it was asked to move.
struct OrphansReply {
    enum class Kind {
        Done,        // each item asked for is in trashed or kept
        NotAllowed,  // an administrator did not allow it (why says how): nothing moved
        Failed,      // the helper refused the request
        Unreachable, // not installed, another version, no connection, not our helper
        NoReply,     // the connection dropped or the time ran out before a reply
        Unknown,     // a reply in no form we know
    };
    Kind kind = Kind::Unreachable;
    std::string why;
    std::map<std::string, std::string> trashed; // path -> its entry in root's Trash
    std::map<std::string, std::string> kept;    // path -> why root kept it
};

OrphansReply read_orphans_reply(const std::string& text);

// Sends Listener_Msg_DeleteOrphans: with the paths and waits for the reply; the administrator's
// prompt is answered meanwhile.
OrphansReply request_delete_orphans(const std::vector<std::string>& paths,
                                    std::chrono::milliseconds timeout = kDeleteTimeout);

} // namespace cv::helper
