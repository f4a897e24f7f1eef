// The exclusions command of clearvane-cli: the user's lasting list of what Clearvane never
// removes or offers, the very list of the window's Settings.
#pragma once

#include <string_view>
#include <vector>

namespace cv::cli {

inline constexpr const char* kExclusionsUsage =
    "usage: clearvane-cli exclusions list|add VALUE...|remove VALUE... [--json|--json-lines]\n";

// exclusions list|add VALUE...|remove VALUE... [--json|--json-lines]; answers the exit status.
int run_exclusions(const std::vector<std::string_view>& args);

} // namespace cv::cli
