// What the keep rules keep, as text alone: the items unticked for a removal, the lasting
// exclusions of each kind, and the exclusions' and keep file's forms as the user may write them.
#include "shared/keep_rules.h"
#include "shared/plan/plan_files.h"

#include <gtest/gtest.h>

namespace {

using cv::keep::Exclusion;
using Kind = cv::keep::Exclusion::Kind;

// One set of rules is asked about a table of items, so a case shows both that its own rule works
// and that the other rules leave it alone. The checks after the table change the same rules, so
// they must stay below the loop.
TEST(KeepRules, WhatEachRuleKeepsAndWhatItLeaves) {
    cv::keep::Rules rules;
    rules.home = "/Users/jo";
    // The last two entries are too shallow to count: if "/Library" kept what lies in it, the case
    // /Library/Caches/com.foo.app could not be taken.
    rules.kept = {"/Users/jo/Library/Caches/com.foo.app", "/Library/Application Support/Foo/x",
                  "/Library", "/"};
    // One exclusion of each kind. The "~" stands for rules.home, which is how the first one
    // reaches /Users/jo/Library/Application Support/Bar/data. The application is matched by its
    // path and also by the identifier stored beside it.
    rules.exclusions = {
        {Kind::Path, "~/Library/Application Support/Bar", {}},
        {Kind::Identifier, "com.baz.app", {}},
        {Kind::Application, "/Applications/Qux.app", "com.qux.app"},
    };
    struct Case {
        const char* item;
        const char* why; // null: taken
    };
    // Paths work in both directions: /Users/jo/Library/Application Support is kept because the
    // excluded Bar lies inside it. Identifiers match at their boundaries, so com.baz.app keeps
    // com.baz.app.plist but not com.bazaar.app.
    const Case cases[] = {
        {"/Users/jo/Library/Caches/com.foo.app", "kept by you"},
        // Case as the volume ignores it; a folder taken whole keeps what is kept inside it.
        {"/users/jo/library/caches/COM.FOO.APP", "kept by you"},
        {"/Library/Application Support/Foo", "kept by you"},
        {"/Library/Application Support/Foo/x/y", "kept by you"},
        // A top folder or the root keeps nothing, nor does a neighbour or a climb out.
        {"/Library/Caches/com.foo.app", nullptr},
        {"/Users/jo/Library/Caches/com.foo.app2", nullptr},
        {"/Users/jo/Library/Caches/com.foo.app/../com.other", nullptr},
        {"/Users/jo/Library/Application Support/Bar/data", "excluded in Settings"},
        {"/Users/jo/Library/Application Support", "excluded in Settings"},
        {"/Users/jo/Library/Preferences/com.baz.app.plist", "excluded in Settings"},
        {"/Library/Caches/com.baz.app", "excluded in Settings"},
        {"/Library/Caches/com.bazaar.app", nullptr},
        {"/Users/jo/Library/Containers/com.qux.app", "excluded in Settings"},
        {"/Applications/Qux.app/Contents", "excluded in Settings"},
        {"/Users/jo/Library/Caches/com.quux.app", nullptr},
    };
    for (const Case& c : cases) {
        const auto why = cv::keep::why_kept(rules, c.item);
        // An empty answer and a null why both become "taken", so one comparison covers kept and
        // taken items, and a failure prints which item it was.
        EXPECT_EQ(why.value_or("taken"), c.why ? c.why : "taken") << c.item;
    }
    // Root takes the user's list for the user's own items alone: nothing of /Library is jo's.
    rules.exclusions_owner = 501;
    // The table found this same item excluded while no owner was set. With an owner, an exclusion
    // no longer reaches outside the home, while the item under /Users/jo below still gets its
    // reason.
    EXPECT_FALSE(cv::keep::why_kept(rules, "/Library/Caches/com.baz.app"));
    EXPECT_EQ(cv::keep::why_kept(rules, "/Users/jo/Library/Preferences/com.baz.app.plist"),
              "excluded in Settings");
    // What the user keeps for this removal counts everywhere it takes.
    EXPECT_EQ(cv::keep::why_kept(rules, "/Library/Application Support/Foo"), "kept by you");
}

// scoped_why_kept takes no rules, so its answers depend on whether a Scope is alive at the time of
// the call.
TEST(KeepRules, ScopeNotesWhichKeptPathsNamedAnItem) {
    cv::keep::Rules rules;
    rules.kept = {"/Library/Caches/com.foo.app", "/Library/Nowhere/at-all"};
    EXPECT_FALSE(cv::keep::scoped_why_kept("/Library/Caches/com.foo.app"));
    // The scope needs a name: a temporary would be gone by the end of this statement, and the
    // questions below would find no rules.
    const cv::keep::Scope scope(rules);
    EXPECT_EQ(cv::keep::scoped_why_kept("/Library/Caches/com.foo.app"), "kept by you");
    EXPECT_FALSE(cv::keep::scoped_why_kept("/Library/Caches/com.bar.app"));
    // Asked last, because a kept path leaves this list once an item has matched it. The question
    // about com.foo.app used up the first path, and com.bar.app matched neither.
    EXPECT_EQ(scope.unused(), std::vector<std::string>{"/Library/Nowhere/at-all"});
}

// An application is excluded by its identifier, by its own path or by a folder above it, and one
// of these is enough.
TEST(KeepRules, ApplicationsAndGroupsTheExclusionsName) {
    const std::vector<Exclusion> list = {
        {Kind::Identifier, "com.baz.app", {}},
        {Kind::Application, "~/Applications/Qux.app", "com.qux.app"},
        {Kind::Path, "/Applications/Tools", {}}};
    const std::string home = "/Users/jo";
    // The path matches nothing in the list, so the identifier alone decides, with case ignored.
    EXPECT_TRUE(cv::keep::application_excluded(list, home, "/Applications/Baz.app", "COM.BAZ.APP"));
    // With an empty identifier the path has to decide, after "~" is replaced by the home.
    EXPECT_TRUE(cv::keep::application_excluded(list, home, "/Users/jo/Applications/Qux.app", ""));
    // An excluded application stays excluded at another path when it carries the stored
    // identifier.
    EXPECT_TRUE(
        cv::keep::application_excluded(list, home, "/Applications/Other Qux.app", "com.qux.app"));
    EXPECT_TRUE(cv::keep::application_excluded(list, home, "/Applications/Tools/T.app", "t"));
    // An identifier shorter than the excluded one does not match: com.baz is not com.baz.app.
    EXPECT_FALSE(cv::keep::application_excluded(list, home, "/Applications/Baz2.app", "com.baz"));
    // The identifier stored with an excluded application counts here like an entry of the
    // identifier kind.
    EXPECT_TRUE(cv::keep::identifier_excluded(list, "com.qux.app"));
    EXPECT_FALSE(cv::keep::identifier_excluded(list, "com.qux"));
}

TEST(KeepRules, ExclusionsFormAndItsFaults) {
    // The list is added to a dictionary that already holds a key, which must survive: saving
    // exclusions may not drop other settings.
    const auto with = cv::keep::with_exclusions(
        cv::plist::Dict{{"Other", cv::plist::Value("kept")}},
        {{Kind::Path, "/a/b/c", {}}, {Kind::Application, "/Applications/X.app", "com.x.app"}});
    EXPECT_EQ(*with.find_string("Other"), "kept");
    const auto back = cv::keep::parse_exclusions(cv::plist::to_xml(with));
    // Stops here on a failed parse, since the lines below read through the result.
    ASSERT_TRUE(back) << back.error().message;
    ASSERT_EQ(back->size(), 2u);
    EXPECT_EQ((*back)[1], (Exclusion{Kind::Application, "/Applications/X.app", "com.x.app"}));

    // Leaves the plist element open, so each text below adds its own content and the closing tag.
    const std::string head = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    // The faults go from the outside in: the bytes, the top value, the list, then the kind and the
    // value of a single entry. One bad entry fails the whole parse instead of being dropped.
    const std::pair<const char*, std::string> faults[] = {
        {"not a property list", "rm -rf /"},
        {"not a dictionary", head + "<array/></plist>"},
        {"the list not an array",
         head + "<dict><key>Exclusions</key><string>/</string></dict></plist>"},
        {"an unknown kind", head + "<dict><key>Exclusions</key><array><dict><key>Kind</key>"
                                   "<string>everything</string><key>Value</key><string>/</string>"
                                   "</dict></array></dict></plist>"},
        {"an empty value", head + "<dict><key>Exclusions</key><array><dict><key>Kind</key>"
                                  "<string>path</string><key>Value</key><string></string>"
                                  "</dict></array></dict></plist>"},
    };
    for (const auto& [name, bytes] : faults) {
        const auto parsed = cv::keep::parse_exclusions(bytes);
        EXPECT_FALSE(parsed) << name;
        if (!parsed) {
            EXPECT_FALSE(parsed.error().message.empty()) << name;
        }
    }
    // A missing Exclusions key is no fault: it reads as an empty list.
    const auto none = cv::keep::parse_exclusions(head + "<dict/></plist>");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

// Unlike the exclusions, where one bad entry is a fault, a keep file loses just its unusable
// entries.
TEST(KeepRules, KeepFileRoundTripAndWhatRootSkips) {
    const std::vector<cv::plan::KeptItem> items = {{"/Library/Caches/com.foo.app", "kept by you"},
                                                   {"/Users/jo/x", "excluded in Settings"}};
    // Comparing whole vectors checks that paths, reasons and order all come back.
    EXPECT_EQ(cv::plan::parse_keep(cv::plist::to_xml(cv::plan::keep_value(items))), items);
    EXPECT_FALSE(cv::plan::parse_keep("not a list"));
    // The first entry is no dictionary and the second has a number for its path, so both are
    // skipped. The third has no reason and is read with an empty one.
    const std::string odd =
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>x</string>"
        "<dict><key>FilePath</key><integer>1</integer></dict>"
        "<dict><key>FilePath</key><string>/a/b/c</string></dict></array></plist>";
    const auto parsed = cv::plan::parse_keep(odd);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, (std::vector<cv::plan::KeptItem>{{"/a/b/c", ""}}));
}

} // namespace
