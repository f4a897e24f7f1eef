// The leftovers command of clearvane-cli: what a removal's sweeps would trash, each item with
// why it matched and its size, and why it stays when it does; changing nothing.
#pragma once

#include <string_view>
#include <vector>

namespace cv::cli {

// leftovers PATH [--json|--json-lines]; answers the exit status.
int run_leftovers(const std::vector<std::string_view>& args);

} // namespace cv::cli
