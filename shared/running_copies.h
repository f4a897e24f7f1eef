// The running copies a removal stops. A name tells two copies of an application apart from
// nothing, so a process counts only by where its executable lies, as the kernel reports it.
#pragma once

#include "platform/process/process.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace cv {

// The user's running applications whose executable lies inside the bundle: its folder resolved
// as a removal resolves it (a link on the way only when it is root's or the caller's), the bundle
// itself a folder and not a link, then a path boundary, so that "/Applications/Foo.app" takes
// nothing of "/Applications/Foo.app Helper.app" and nothing of a copy kept elsewhere.
std::vector<process::RunningApplication> running_copies(const std::string& bundle, uid_t user);

// Force-terminates each running copy and answers those it was asked to stop; none is waited for.
std::vector<process::RunningApplication> stop_running_copies(const std::string& bundle, uid_t user);

} // namespace cv
