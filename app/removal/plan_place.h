// Where the application leaves its removal plan and instruction files for the helper: its own
// Contents folder while its user may write there, else (for the installed application, which a
// package or a management system may have installed as root) the user's own plan folder.
#pragma once

#include <string>
#include <vector>

namespace cv {

struct PlanPlace {
    std::string folder; // empty: no folder can take them
    std::string error;  // with no folder: why, in words for the user; none when no plan is needed
};

// The folder an analysis writes into, made ready for it. A copy outside
// /Applications/Clearvane.app has only its own Contents folder, which the helper never reads:
// when that cannot be written, it writes no plan, and that is no error.
PlanPlace plan_place_for_writing(const std::string& contents_path, const std::string& home);

// Every folder where this application's plan files may lie, for discarding what an earlier
// analysis left.
std::vector<std::string> plan_places(const std::string& contents_path, const std::string& home);

// The folder whose plan the helper takes now: of the installed application, the first folder of
// plan::plan_folders that holds a plan, as the helper looks; of any other copy, its Contents.
std::string plan_place_for_reading(const std::string& contents_path, const std::string& home);

} // namespace cv
