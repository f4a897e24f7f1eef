// The helper's judgement of a plan, without a world: the plan, the connecting user, the user's
// home and how root would resolve the path, against what root may carry out.
#include "helper/plan_judgement.h"

#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace {

using cv::PlanDecision;
using Verdict = cv::PlanDecision::Verdict;

// The expected reasons spell this number out as uid 501, so the two must change together.
constexpr uid_t kJo = 501;

// Name and publisher agree with what bundle() reports, and the default home is the connecting
// user's. A row that changes one argument therefore fails for that one reason.
cv::plan::Plan plan_for(std::string path, std::string home = "/Users/jo") {
    cv::plan::Plan p;
    p.AppName = "Foo";
    p.Publisher = "com.example.foo";
    p.FilePath = std::move(path);
    p.CurrentUserHomeDirPath = std::move(home);
    return p;
}

// The plan and the home are optional because the judgement must also cope with a missing plan and
// with a user whose home is unknown.
struct Case {
    const char* what;
    std::optional<cv::plan::Plan> plan;
    std::optional<std::string> user_home;
    Verdict verdict;
    const char* refusal; // a part of the reason
};

// Where root would land: the user's links as the resolver of the world would see them.
const std::map<std::string, std::optional<std::string>> kResolved = {
    {"/Applications/Linked.app", "/Users/amy/Desktop/Linked.app"},
    {"/Applications/Utilities", "/Applications/Utilities"},
    {"/Applications/Unreachable.app", std::nullopt},
};

// A path that is not in the table resolves to itself. A listed path gives its entry, and an entry
// of nullopt means that root cannot reach it: /Applications/Linked.app lands on amy's desktop,
// /Applications/Unreachable.app nowhere.
std::optional<std::string> resolve(const std::string& path) {
    const auto it = kResolved.find(path);
    return it == kResolved.end() ? std::optional<std::string>(path) : it->second;
}

// Every bundle is Foo of com.example.foo but one, whose information list root cannot read.
std::optional<cv::plan::BundleNames> bundle(const std::string& resolved) {
    // This path still resolves and has acceptable owners, so the refusal in its row comes from the
    // unreadable bundle and not from the place.
    if (resolved == "/Applications/Unreadable.app") {
        return std::nullopt;
    }
    // These are the names plan_for() puts into a plan; changing one side alone would turn the
    // accepted rows into refusals.
    return cv::plan::BundleNames{"Foo", "com.example.foo"};
}

// Keeps a path that is accepted elsewhere in the table, so that only the claimed names can cause
// the refusal.
cv::plan::Plan named(std::string name, std::string publisher) {
    cv::plan::Plan p = plan_for("/Applications/Foo.app");
    p.AppName = std::move(name);
    p.Publisher = std::move(publisher);
    return p;
}

// Root's folders, the user's items, and one item of another user.
cv::InstallPlace inspect(const std::string& resolved) {
    const bool amys = resolved == "/Applications/Amy.app";
    // The fields are the path, the owner of its folder and the owner of the item. Searching with
    // rfind from position 0 tests for a prefix: /Users/jo/Desktop/Foo.app gives 501 and 501,
    // /Applications/Foo.app gives 0 and 501, and /Applications/Amy.app gives 0 and 502.
    return {resolved, resolved.rfind("/Users/jo/", 0) == 0 ? kJo : 0, amys ? 502U : kJo};
}

// Each row departs from an acceptable plan in one respect and names a phrase of the reason it must
// get. The phrase matters as much as the verdict, because a row refused for some other reason
// would no longer cover its own rule.
TEST(PlanJudgement, AcceptsOnlyAPlanOfTheUsersOwnHomeForAnApplicationFolder) {
    const Case cases[] = {
        {"no plan", std::nullopt, "/Users/jo", Verdict::NothingToRemove, ""},
        {"an application", plan_for("/Applications/Foo.app"), "/Users/jo", Verdict::Remove, ""},
        {"on the user's desktop", plan_for("/Users/jo/Desktop/Foo.app"), "/Users/jo",
         Verdict::Remove, ""},
        {"a path root cannot resolve", plan_for("/Applications/Unreachable.app"), "/Users/jo",
         Verdict::Refuse, "cannot be reached"},
        {"a folder named like the application folder",
         plan_for("/private/tmp/Applications/Foo.app"), "/Users/jo", Verdict::Refuse,
         "not in a folder applications are installed in"},
        {"another user's item", plan_for("/Applications/Amy.app"), "/Users/jo", Verdict::Refuse,
         "belongs to another user"},
        {"a bundle root cannot read", plan_for("/Applications/Unreadable.app"), "/Users/jo",
         Verdict::Refuse, "holds no bundle root can read"},
        {"another product's name", named("VendorEDR", "com.example.foo"), "/Users/jo",
         Verdict::Refuse, "AppName VendorEDR and Publisher com.example.foo are not the bundle's"},
        {"a system folder's name", named("SystemConfiguration", "com.a"), "/Users/jo",
         Verdict::Refuse, "are not the bundle's Foo and com.example.foo"},
        {"a publisher that is not the bundle's", named("Foo", "com.apple"), "/Users/jo",
         Verdict::Refuse, "are not the bundle's"},
        {"another user's home", plan_for("/Applications/Foo.app", "/Users/amy"), "/Users/jo",
         Verdict::Refuse, "CurrentUserHomeDirPath /Users/amy is not the home of uid 501"},
        {"an unknown user", plan_for("/Applications/Foo.app"), std::nullopt, Verdict::Refuse,
         "is not the home of uid 501"},
        {"a relative path", plan_for("Applications/Foo.app"), "/Users/jo", Verdict::Refuse,
         "outside the application folders"},
        {"a dot-dot path", plan_for("/Applications/../etc"), "/Users/jo", Verdict::Refuse,
         "outside the application folders"},
        {"a document", plan_for("/Users/jo/Documents/Foo.app"), "/Users/jo", Verdict::Refuse,
         "outside the application folders"},
        {"another user's desktop", plan_for("/Users/amy/Desktop/Foo.app"), "/Users/jo",
         Verdict::Refuse, "lies in another user's home"},
        {"root's desktop", plan_for("/private/var/root/Desktop/Foo.app"), "/Users/jo",
         Verdict::Refuse, "lies in another user's home"},
        {"a link into another home", plan_for("/Applications/Linked.app"), "/Users/jo",
         Verdict::Refuse, "lies in another user's home"},
        {"a protected folder", plan_for("/Applications/Utilities"), "/Users/jo", Verdict::Refuse,
         "is a protected folder"},
    };
    for (const Case& c : cases) {
        cv::PlanFacts facts;
        facts.plan = c.plan;
        facts.user = kJo;
        facts.user_home = c.user_home;
        // Root's desktop has the shape of a user's application folder, and its row expects the
        // refusal about another user's home.
        facts.protected_homes = {"/private/var/root"};
        // The three functions below stand in for the file system, so the judgement runs without
        // root and without real files.
        facts.resolve = resolve;
        facts.inspect = inspect;
        facts.bundle = bundle;
        const PlanDecision d = cv::judge_plan(facts);
        EXPECT_EQ(d.verdict, c.verdict) << c.what << ": " << d.refusal;
        // Rows that are not refused carry an empty phrase, which matches any text. Their refusal
        // is checked to be empty further down.
        EXPECT_NE(d.refusal.find(c.refusal), std::string::npos) << c.what << ": " << d.refusal;
        // A plan is handed back only together with Remove, so a caller cannot pick one up from a
        // refusal or from NothingToRemove.
        EXPECT_EQ(d.plan.has_value(), c.verdict == Verdict::Remove) << c.what;
        if (c.verdict == Verdict::Remove) {
            EXPECT_EQ(d.plan->FilePath, c.plan->FilePath) << c.what;
        }
        if (c.verdict == Verdict::Refuse) {
            // The whole line is compared, not a part of it: a fixed prefix with the path of the
            // plan file, then exactly the text in refusal.
            EXPECT_EQ(d.log_line, "NSXPC Listener: refused "
                                  "/Applications/Clearvane.app/Contents/Delete_FoldersFiles.txt: " +
                                      d.refusal)
                << c.what;
        } else {
            // NothingToRemove is no refusal, so it must leave both the reason and the log line
            // empty, just as Remove does.
            EXPECT_TRUE(d.refusal.empty() && d.log_line.empty()) << c.what;
        }
    }
}

// Whatever a plan holds, its texts reach the log line only as printable characters.
TEST(PlanJudgement, ARefusalLineCannotBeForgedByThePlan) {
    // The home in this plan is wrong on purpose: the refusal quotes it, which carries the embedded
    // line break towards the log.
    cv::PlanFacts facts;
    facts.plan = plan_for("/Applications/Foo.app", "/Users/amy\nNSXPC Listener: forged");
    facts.user = kJo;
    facts.user_home = "/Users/jo";
    facts.resolve = resolve;
    facts.inspect = inspect;
    facts.bundle = bundle;
    const PlanDecision d = cv::judge_plan(facts);
    ASSERT_EQ(d.verdict, Verdict::Refuse);
    EXPECT_EQ(d.log_line.find('\n'), std::string::npos) << d.log_line;
    // The line break must come out as the four characters \x0a. The rest of the home stays
    // readable, but it can no longer start a log line of its own.
    EXPECT_NE(d.log_line.find("/Users/amy\\x0aNSXPC"), std::string::npos) << d.log_line;
}

} // namespace
