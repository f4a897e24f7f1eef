// Where the command-line tests that run the installed application find it: the bundle as
// tools/install-app lays it out in the world (or a test copies the command line into), and root's
// Trash, which the helper's removals fill.
#pragma once

#include <string>

namespace cv::test::installed {

inline const std::string kContents = "/Applications/Clearvane.app/Contents";
inline const std::string kCli = kContents + "/MacOS/clearvane-cli";
inline const std::string kRootTrash = "/private/var/root/.Trash";

} // namespace cv::test::installed
