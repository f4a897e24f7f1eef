// The protocol between Clearvane and its helper: two requests without data, each answered once
// with one text after the work is done. Over the local XPC layer a request is a call of the
// method name with an empty argument.
#pragma once

namespace cv::NSXPCListener_Protocol {

inline constexpr const char* Listener_Msg_DeleteFoldersFiles = "Listener_Msg_DeleteFoldersFiles:";
inline constexpr const char* Listener_Msg_KillSelf = "Listener_Msg_KillSelf:";

inline constexpr const char* kDeleteFoldersFilesSuccess = "MSG DeleteFoldersFiles: Success";
inline constexpr const char* kDeleteFoldersFilesFailed = "MSG DeleteFoldersFiles: Failed";
inline constexpr const char* kKillSelfSuccess = "MSG KillSelf success.";
// A self-removal asked by an application of the helper's own version: nothing is removed.
inline constexpr const char* kKillSelfRefused = "MSG KillSelf refused: same version.";

} // namespace cv::NSXPCListener_Protocol
