// The control socket between our launchctl and cv-service-manager: xpc frames, one call
// "load\0<path>" or "unload\0<path>" per connection, answered "ok" or the error text; and
// "list\0<label or nothing>", answered "ok" and a line per job, or the error text.
#pragma once

namespace cv::launchd {

inline constexpr const char* kControlSocket = "/private/var/run/cv-launchd.sock";
inline constexpr const char* kJobFolder = "/Library/LaunchDaemons";

} // namespace cv::launchd
