// Where the application leaves its removal plan and instruction files for the helper: its own
// Contents folder while its user may write there, else (for the installed application, which a
// package or a management system may have installed as root) the user's own plan folder.
#pragma once

#include "shared/plan/plan_files.h"

#include <map>
#include <optional>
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

// Why plan_place_for_writing would find no folder for the plan now, said as it would say it;
// empty when it would find one. Makes and changes nothing.
std::string plan_place_refusal(const std::string& contents_path, const std::string& home);

// A removal plan and its instruction files as an analysis builds them, kept in memory and never
// written where the helper reads: what a dry run plans by, so that it needs no writable place.
struct PlannedFiles {
    std::optional<plan::Plan> plan;           // none: the bundle needs none (nothing in it)
    std::map<std::string, std::string> files; // instruction file name: the text root would run
    std::string unwritable; // set: a removal could not write the plan now, and why
};

// Every folder where this application's plan files may lie, for discarding what an earlier
// analysis left.
std::vector<std::string> plan_places(const std::string& contents_path, const std::string& home);

// The folder whose plan the helper takes now: of the installed application, the first folder of
// plan::plan_folders that holds a plan, as the helper looks; of any other copy, its Contents.
std::string plan_place_for_reading(const std::string& contents_path, const std::string& home);

} // namespace cv
