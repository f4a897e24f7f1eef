// The helper command of clearvane-cli: sends one request to the installed helper as the
// application does, and prints its reply.
#pragma once

#include <string_view>
#include <vector>

namespace cv::cli {

// helper delete|killself; prints the reply and answers 0 when it reports success, 3 when it does
// not ("MSG DeleteFoldersFiles: Failed", a refused KillSelf), 1 when no reply came (refused,
// dropped or not reachable), 2 for bad arguments.
// helper install: the install sequence when the need-install check asks for it; 0 installed (or
// already current), 3 the administrator prompt was cancelled, 4 any other failure.
// helper uninstall: the administrator script that unloads and removes the helper; 0 or 4.
// helper need-install|need-reload: the check's answer, YES or NO (need-install has its side
// effect: an outdated helper is told to remove itself).
int run_helper(const std::vector<std::string_view>& args);

} // namespace cv::cli
