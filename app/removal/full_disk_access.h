// Whether the application has Full Disk Access: two files that only such an application may
// read, tried in order.
#pragma once

#include <array>
#include <string>

namespace cv {

// home + "/Library/Safari/CloudTabs.db", then "/Library/Preferences/com.apple.TimeMachine.plist".
std::array<std::string, 2> full_disk_access_probes(const std::string& home);

// YES when the first probe, or else the second, exists and all of it can be read.
bool full_disk_access_granted(const std::string& home);

} // namespace cv
