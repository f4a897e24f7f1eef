/*
 * Decides whether root may carry out a removal plan by running the facts through a fixed series of
 * checks, the first failure giving the refusal. The home and the path's spelling are compared
 * first, then the resolved path, the owners found there and finally the bundle's names. Lookups go
 * through the callbacks in `PlanFacts`, and the later ones get only a path that has been resolved.
 */
#include "helper/plan_judgement.h"

#include "platform/text/text.h"
#include "shared/install_path_guard.h"
#include "shared/safety.h"

#include <utility>

namespace cv {
namespace {

// The log line gets printable text while `refusal` keeps the reason as it was given; `why` is
// moved last because the log line still reads it.
PlanDecision refuse(const std::string& plan_path, std::string why) {
    PlanDecision d;
    d.verdict = PlanDecision::Verdict::Refuse;
    d.log_line =
        "NSXPC Listener: refused " + text::printable(plan_path) + ": " + text::printable(why);
    d.refusal = std::move(why);
    return d;
}

} // namespace

PlanDecision judge_plan(const PlanFacts& facts) {
    // The default verdict is NothingToRemove, so a missing plan is not a refusal.
    if (!facts.plan) {
        return PlanDecision{};
    }
    const plan::Plan& plan = *facts.plan;
    const auto refuse = [&](std::string why) {
        return cv::refuse(facts.plan_path, std::move(why));
    };
    // An exact string comparison: a trailing slash or another spelling of the same home is
    // refused, as is a user without a known home.
    if (!facts.user_home || plan.CurrentUserHomeDirPath != *facts.user_home) {
        return refuse("CurrentUserHomeDirPath " + plan.CurrentUserHomeDirPath +
                      " is not the home of uid " + std::to_string(facts.user));
    }
    const std::string& home = *facts.user_home;
    if (!is_plain_absolute_path(plan.FilePath) || !is_allowed_install_path(plan.FilePath)) {
        return refuse("FilePath " + plan.FilePath + " is outside the application folders");
    }
    // The folder rules look at names only: "/Applications/Utilities" or another user's
    // "Desktop/x" pass them, and root must touch neither for this user.
    const std::optional<std::string> resolved =
        facts.resolve ? facts.resolve(plan.FilePath) : std::optional<std::string>(plan.FilePath);
    // When the path cannot be resolved, its written form stands in, so a path in another user's
    // home is still refused for that reason rather than as unreachable.
    const std::string& judged = resolved ? *resolved : plan.FilePath;
    if (is_in_another_home(plan.FilePath, home) || is_in_another_home(judged, home)) {
        return refuse("FilePath " + plan.FilePath + " lies in another user's home");
    }
    std::vector<std::string> homes = facts.protected_homes;
    homes.push_back(home);
    if (resolved && is_protected_folder(*resolved, homes)) {
        return refuse("FilePath " + plan.FilePath + " is a protected folder");
    }
    // Names are not places: "/private/tmp/Applications/x.app" passes the folder rules above.
    if (!resolved) {
        return refuse("FilePath " + plan.FilePath + " cannot be reached");
    }
    const InstallPlace place =
        facts.inspect ? facts.inspect(*resolved) : InstallPlace{*resolved, {}, {}};
    // The place is written in resolved form, so the home it is compared with should be too; the
    // plain home serves when no resolved one was given.
    if (auto why =
            install_place_refusal(place, facts.user, facts.user_home_resolved.value_or(home))) {
        return refuse(*why);
    }
    const std::optional<plan::BundleNames> names =
        facts.bundle ? facts.bundle(*resolved) : std::nullopt;
    if (!names) {
        return refuse("FilePath " + plan.FilePath + " holds no bundle root can read");
    }
    if (plan.AppName != names->AppName || plan.Publisher != names->Publisher) {
        return refuse("AppName " + plan.AppName + " and Publisher " + plan.Publisher +
                      " are not the bundle's " + names->AppName + " and " + names->Publisher);
    }
    PlanDecision d;
    d.verdict = PlanDecision::Verdict::Remove;
    // The plan is handed on unchanged, with `FilePath` as written and not as resolved.
    d.plan = plan;
    return d;
}

} // namespace cv
