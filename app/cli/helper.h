// The helper command of clearvane-cli: sends one request to the installed helper as the
// application does, and prints its reply.
#pragma once

#include <string_view>
#include <vector>

namespace cv::cli {

// helper delete|killself; prints the reply and answers 0 when it reports success, 3 when it does
// not ("MSG DeleteFoldersFiles: Failed", a refused KillSelf), 1 when no reply came (refused,
// dropped or not reachable), 2 for bad arguments.
int run_helper(const std::vector<std::string_view>& args);

} // namespace cv::cli
