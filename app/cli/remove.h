// The remove command of clearvane-cli and its exit statuses.
#pragma once

#include <string_view>
#include <vector>

namespace cv::cli {

inline constexpr int kRemoveRemoved = 0;        // the bundle and every known leftover are gone
inline constexpr int kRemoveError = 1;          // no such application, or output failed
inline constexpr int kRemoveUsageError = 2;     // wrong arguments
inline constexpr int kRemoveRefused = 3;        // the install path is outside the allowed folders
inline constexpr int kRemoveNotConfirmed = 4;   // answered no, or no terminal and no --yes
inline constexpr int kRemoveNotAnalysed = 5;    // the helper would not see this application's plan
inline constexpr int kRemoveHelperMissing = 6;  // the Removal Engine is not installed
inline constexpr int kRemoveHelperOutdated = 7; // the installed Removal Engine is another version
inline constexpr int kRemoveHelperFailed = 8;   // refused, unreachable, or no answer
inline constexpr int kRemoveItemsRemain = 9;    // the bundle or named leftovers are still there

inline constexpr const char* kRemoveUsage = "usage: clearvane-cli remove PATH [--yes] [--json]\n";

// The exit statuses, for the program's help.
inline constexpr const char* kRemoveStatuses =
    "exit statuses of remove:\n"
    "  0  removed: the application and every leftover found before are gone\n"
    "  1  no installed application at PATH, or the output could not be written\n"
    "  2  wrong arguments\n"
    "  3  refused: PATH is not in an Applications folder (or one folder inside it), on the\n"
    "     Desktop or in a PreferencePanes folder; nothing was changed\n"
    "  4  not confirmed: the answer was not yes, or there is no terminal and no --yes\n"
    "  5  the Removal Engine would not see this application's removal plan (Clearvane must run\n"
    "     from /Applications/Clearvane.app); nothing was changed\n"
    "  6  the Removal Engine is not installed; nothing was changed\n"
    "  7  the installed Removal Engine is another version; nothing was changed\n"
    "  8  the Removal Engine refused the request, could not be reached or did not answer\n"
    "  9  the application or some of its leftovers are still present (named in the output)\n";

// remove PATH [--yes] [--json]; answers the exit status.
int run_remove(const std::vector<std::string_view>& args);

} // namespace cv::cli
