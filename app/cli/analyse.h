// The analyse command of clearvane-cli.
#pragma once

#include <string_view>
#include <vector>

namespace cv::cli {

// analyse PATH [--json|--json-lines]; answers the exit status.
int run_analyse(const std::vector<std::string_view>& args);

} // namespace cv::cli
