// The orphans command of clearvane-cli: the leftovers of applications that are gone, grouped by
// the identifier they belong to, each with its evidence; and their removal to the Trash.
#pragma once

#include <string_view>
#include <vector>

namespace cv::cli {

// orphans [--remove [ID...] [--dry-run] [--yes]] [--json|--json-lines]; answers the exit status.
int run_orphans(const std::vector<std::string_view>& args);

} // namespace cv::cli
