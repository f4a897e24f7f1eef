// The finder of removed applications' leftovers over a Mac's library: every removed
// application's leftovers are offered under its identifier, and nothing else, ever.
#include "shared/orphan_finder.h"
#include "tests/support/orphan_fixture.h"
#include "tests/support/world.h"

#include <map>
#include <set>

#include <gtest/gtest.h>

namespace {

using cv::orphans::Evidence;

// Checks the orphan fixture's data, then runs find_orphans over a world and compares its report
// with that data. The home path here goes both into loading the fixture and into the search, so
// expected and reported paths agree only while the two stay the same. The fixture's "expected"
// maps each leftover's path to the identifier it must be offered under, and "left_alone" gives the
// reason an item must not be offered.
constexpr const char* kHome = "/Users/jo";
constexpr uid_t kUser = 501;

// Needs no world, only the loaded data. The minimum counts keep a shortened or half-loaded fixture
// from letting the library test pass with little to check.
TEST(OrphanFixture, DataIsWhole) {
    const auto fixture = cv::test::load_orphan_fixture(kHome);
    EXPECT_GE(fixture.installed.apps.size(), 30u);
    EXPECT_GE(fixture.removed.size(), 10u);
    std::set<std::string> paths;
    for (const auto& app : fixture.installed.apps) {
        // Repeats are allowed among the installed applications' items, whose insert results are
        // ignored. From the removed ones on, each path must be new, or one item would be both
        // expected and left alone.
        for (const auto& item : app.leftovers) {
            paths.insert(item.path);
        }
    }
    for (const auto& item : fixture.installed.left_alone) {
        paths.insert(item.path);
    }
    for (const auto& app : fixture.removed) {
        EXPECT_GE(cv::leftovers::label_count(app.identifier), 2u) << app.identifier;
        EXPECT_FALSE(app.leftovers.empty()) << app.name;
        for (const auto& item : app.leftovers) {
            EXPECT_TRUE(item.path.starts_with("/")) << item.path;
            EXPECT_TRUE(paths.insert(item.path).second) << item.path << " listed twice";
            // A leftover without an entry in "expected" makes at() throw, which also fails the
            // test.
            EXPECT_GE(cv::leftovers::label_count(fixture.expected.at(item.path)), 2u);
        }
    }
    for (const auto& item : fixture.left_alone) {
        EXPECT_FALSE(item.why.empty()) << item.path;
        EXPECT_TRUE(paths.insert(item.path).second) << item.path << " listed twice";
    }
    EXPECT_GE(fixture.expected.size(), 50u);
    EXPECT_GE(fixture.left_alone.size(), 60u);
}

class OrphanWorld : public cv::test::WorldTest {
protected:
    const cv::test::OrphanFixture fixture_ = cv::test::load_orphan_fixture(kHome);
};

// The test of the whole library: a false candidate anywhere fails it.
TEST_F(OrphanWorld, EveryRemovedApplicationsLeftoversAndNothingElse) {
    const auto report = cv::orphans::find_orphans({kHome, kUser, std::nullopt});
    // The message is evaluated only when the check fails, so front() is not reached on an empty
    // list.
    EXPECT_TRUE(report.unread.empty()) << report.unread.front().path;
    EXPECT_EQ(report.withheld, 0u);
    std::map<std::string, std::string> got;
    for (const auto& group : report.groups) {
        EXPECT_FALSE(group.items.empty()) << group.belongs_to;
        for (const auto& item : group.items) {
            // One map serves all groups, so a path offered again fails whether the repeat is in
            // the same group or another.
            EXPECT_TRUE(got.emplace(item.path, group.belongs_to).second)
                << item.path << " offered twice";
            EXPECT_TRUE(item.path.starts_with(item.place + "/")) << item.path;
            EXPECT_FALSE(item.reason.empty()) << item.path;
            EXPECT_FALSE(item.kind.empty()) << item.path;
            // An item counts as system unless it is under the home or the temporary folders:
            // /Library/x is, /Users/jo/Library/x is not. The added slash keeps /Users/joan from
            // passing as the home.
            EXPECT_EQ(item.system, !item.path.starts_with(std::string(kHome) + "/") &&
                                       !item.path.starts_with("/private/var/folders/"))
                << item.path;
        }
    }
    std::map<std::string, std::string> why;
    for (const auto& item : fixture_.left_alone) {
        why[item.path] = item.why;
    }
    // First direction: nothing offered that is not expected, with the fixture's reason in the
    // message where it has one. The loop further down checks the reverse, that nothing expected
    // was missed.
    for (const auto& [path, group] : got) {
        const auto expected = fixture_.expected.find(path);
        EXPECT_NE(expected, fixture_.expected.end())
            << "false candidate " << path << " under " << group
            << (why.count(path) ? " (" + why[path] + ")" : "");
        // EXPECT_NE lets the test go on, so the end iterator must be kept from being read here.
        if (expected != fixture_.expected.end()) {
            EXPECT_EQ(group, expected->second) << path;
        }
    }
    for (const auto& [path, group] : fixture_.expected) {
        EXPECT_TRUE(got.count(path)) << group << " missed " << path;
    }
}

TEST_F(OrphanWorld, EachGroupSaysItsStrongestEvidenceAndTheNamesItTies) {
    const auto report = cv::orphans::find_orphans({kHome, kUser, std::nullopt});
    std::map<std::string, const cv::orphans::Group*> groups;
    for (const auto& group : report.groups) {
        // Points into the report, which must outlive the map. The count is asserted before each
        // lookup because operator[] would add a null pointer for an absent key.
        groups[group.belongs_to] = &group;
    }
    ASSERT_TRUE(groups.count("com.logi.ghub"));
    const auto& ghub = *groups["com.logi.ghub"];
    EXPECT_EQ(ghub.evidence, Evidence::LaunchJob);
    EXPECT_EQ(ghub.names, std::vector<std::string>{"lghub"});
    // The group reports its strongest evidence, the launch job, while an item in it tied by name
    // alone keeps the weaker Name and cites the application path that links it.
    for (const auto& item : ghub.items) {
        if (item.path.ends_with("/lghub")) {
            EXPECT_EQ(item.evidence, Evidence::Name) << item.path;
            EXPECT_NE(item.reason.find("/Applications/lghub.app"), std::string::npos)
                << item.reason;
        }
    }
    ASSERT_TRUE(groups.count("com.skype.skype"));
    EXPECT_EQ(groups["com.skype.skype"]->evidence, Evidence::Identifier);
    EXPECT_TRUE(groups["com.skype.skype"]->names.empty());
    // Launch-job groups come first.
    ASSERT_FALSE(report.groups.empty());
    EXPECT_EQ(report.groups.front().evidence, Evidence::LaunchJob);
}

} // namespace
