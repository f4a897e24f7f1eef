// The helper's judgement of a removal plan: which plan root may carry out for the connecting
// user, decided from what was already read, without touching the disk, so that tables of cases
// can drive it. Later checks of the request (its authorization, the bundle's information list)
// belong here too, as further refusals of the same decision.
#pragma once

#include "shared/install_path_guard.h"
#include "shared/plan/plan_files.h"

#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace cv {

struct PlanFacts {
    std::optional<plan::Plan> plan; // none: the plan file holds no plan root acts on
    // Where the plan was read, for the log line of a refusal.
    std::string plan_path = plan::file_path(plan::kHelperContentsPath, plan::kFoldersFilesFile);
    uid_t user = 0;                       // the connecting user
    std::optional<std::string> user_home; // that user's home in the password database
    // The homes whose folders are never removed, besides the user's own (resolved).
    std::vector<std::string> protected_homes;
    // The plan's path with its folder resolved as root will reach it, or none.
    std::function<std::optional<std::string>(const std::string&)> resolve;
    // The owners root finds at a resolved path; none given: nothing is found there.
    std::function<InstallPlace(const std::string& resolved)> inspect;
    // The user's home with its links resolved, as the resolved path is written; none: as
    // user_home.
    std::optional<std::string> user_home_resolved;
    // The names root reads itself from the bundle at a resolved path; none: no bundle root can
    // read there. Root's sweeps take their names from the plan, so the plan must carry these.
    std::function<std::optional<plan::BundleNames>(const std::string& resolved)> bundle;
};

struct PlanDecision {
    enum class Verdict {
        Remove,          // carry out `plan`
        NothingToRemove, // no plan to act on: the request still succeeds
        Refuse,          // nothing is read, run or removed; the request fails
    };
    Verdict verdict = Verdict::NothingToRemove;
    std::optional<plan::Plan> plan; // with Remove
    std::string refusal;            // with Refuse: why
    std::string log_line;           // with Refuse: the line the helper logs
};

PlanDecision judge_plan(const PlanFacts& facts);

} // namespace cv
