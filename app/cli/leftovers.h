// The leftovers command of clearvane-cli: what a removal's sweeps would trash, each item with
// its reason (key, rule, place) and size, and why it stays when it does; changing nothing.
#pragma once

#include <string_view>
#include <vector>

namespace cv::cli {

// leftovers PATH [--json]; answers the exit status (1: no record at PATH, 2: bad arguments).
int run_leftovers(const std::vector<std::string_view>& args);

} // namespace cv::cli
