// The protocol between Clearvane and its helper: two requests without data and one with the
// paths it names, each answered once with one text after the work is done. Over the local XPC
// layer a request is a call of the method name with its argument (empty for the first two).
#pragma once

namespace cv::NSXPCListener_Protocol {

inline constexpr const char* Listener_Msg_DeleteFoldersFiles = "Listener_Msg_DeleteFoldersFiles:";
inline constexpr const char* Listener_Msg_KillSelf = "Listener_Msg_KillSelf:";
// The one request with data: the system's leftovers of removed applications the user chose, one
// absolute path a line. Root finds the leftovers again itself and, with an administrator's yes to
// exactly those it found, moves them to its Trash; the rest it keeps. The reply's first line is
// one of the three below; each item asked for follows on a line of its own, kOrphanTrashed with
// its entry in root's Trash or kOrphanKept with why, each field as text::printable writes it.
inline constexpr const char* Listener_Msg_DeleteOrphans = "Listener_Msg_DeleteOrphans:";
inline constexpr const char* kDeleteOrphansDone = "MSG DeleteOrphans: Done";
// Nothing moved: an administrator did not allow it (the line goes on with why, in words).
inline constexpr const char* kDeleteOrphansNotAllowed = "MSG DeleteOrphans: Not allowed: ";
inline constexpr const char* kDeleteOrphansFailed = "MSG DeleteOrphans: Failed";
inline constexpr const char* kOrphanTrashed = "Trashed:\t";
inline constexpr const char* kOrphanKept = "Kept:\t";

inline constexpr const char* kDeleteFoldersFilesSuccess = "MSG DeleteFoldersFiles: Success";
inline constexpr const char* kDeleteFoldersFilesFailed = "MSG DeleteFoldersFiles: Failed";
// Further lines of a removal's reply. A note says what the helper did not do, and why. Each item
// the request moved into root's Trash that root still finds there is one line of the prefix,
// the path as the removal named it, a tab and its entry in root's Trash, both written as
// text::printable writes them; kInRootTrashNotAll ends the list when the reply had no room
// for every item.
inline constexpr const char* kInRootTrash = "In root's Trash:\t";
inline constexpr const char* kInRootTrashNotAll = "In root's Trash: more items than listed";
// Each entry of the user's keep file that names no item root's sweeps met outside the user's
// home (which the application sweeps itself) is one line of this prefix and the path, printable:
// root kept nothing for it, and took nothing more because of it.
inline constexpr const char* kKeepIgnored = "Keep ignored:\t";
inline constexpr const char* kKillSelfSuccess = "MSG KillSelf success.";
// A self-removal asked by an application of the helper's own version: nothing is removed.
inline constexpr const char* kKillSelfRefused = "MSG KillSelf refused: same version.";
// Nothing is removed either when the installed application's version cannot be read as the
// caller's own or root's, or when the caller does not own it and no administrator allowed it.
inline constexpr const char* kKillSelfNoVersion =
    "MSG KillSelf refused: the application's version cannot be read.";
inline constexpr const char* kKillSelfNotAllowed =
    "MSG KillSelf refused: an administrator did not allow it.";

} // namespace cv::NSXPCListener_Protocol
