// The history and restore commands of clearvane-cli: the removals recorded in the user's history,
// and putting one removal's items back from the user's Trash.
#pragma once

#include <string_view>
#include <vector>

namespace cv::cli {

// history [ID] [--json|--json-lines]; answers the exit status.
int run_history(const std::vector<std::string_view>& args);

// restore ID [--dry-run] [--json|--json-lines]; answers the exit status.
int run_restore(const std::vector<std::string_view>& args);

} // namespace cv::cli
