// The remove command of clearvane-cli and its exit statuses (from the table of statuses.h).
#pragma once

#include "app/cli/statuses.h"

#include <string_view>
#include <vector>

namespace cv::cli {

inline constexpr int kRemoveRemoved = kOk;
inline constexpr int kRemoveError = kError;
inline constexpr int kRemoveUsageError = kUsageError;
inline constexpr int kRemoveRefused = kRefused;
inline constexpr int kRemoveNotConfirmed = kNotConfirmed;
inline constexpr int kRemoveNotAnalysed = kNotAnalysed;
inline constexpr int kRemoveHelperMissing = kHelperMissing;
inline constexpr int kRemoveHelperOutdated = kHelperOutdated;
inline constexpr int kRemoveHelperFailed = kHelperFailed;
inline constexpr int kRemoveItemsRemain = kItemsRemain;
inline constexpr int kRemoveRemovedPartly = kRemovedPartly;

inline constexpr int kRemoveNoUserNamed = kNoUserNamed;

inline constexpr const char* kRemoveUsage =
    "usage: clearvane-cli remove PATH|--bundle-id ID [--path PATH]... [PATH|--bundle-id ID]...\n"
    "                            [--missing-ok] [--yes] [--dry-run] [--keep PATH]...\n"
    "                            [--json|--json-lines]\n"
    "       clearvane-cli remove PATH --user NAME|--console-user|--all-users ...   (as root)\n";

// remove PATH|--bundle-id ID [--path PATH]... [--missing-ok] [--yes] [--dry-run]
// [--json|--json-lines] [--user NAME]... [--console-user]
// [--all-users]; answers the exit status.
int run_remove(const std::vector<std::string_view>& args);

} // namespace cv::cli
