// The leftover fixture's data holds together: enough applications, well-formed identifiers,
// and no file listed twice.
#include "shared/leftover_match.h"
#include "tests/support/leftover_fixture.h"

#include <set>

#include <gtest/gtest.h>

namespace {

TEST(LeftoverFixture, DataIsWhole) {
    const auto fixture = cv::test::load_leftover_fixture("/Users/jo");
    EXPECT_GE(fixture.apps.size(), 30u);
    std::set<std::string> paths;
    std::set<std::string> installs;
    std::size_t items = 0;
    for (const auto& app : fixture.apps) {
        // An identifier with fewer than two labels matches nothing under the identifier rule, so
        // such an entry would test nothing.
        EXPECT_GE(cv::leftovers::label_count(app.identifier), 2u) << app.identifier;
        EXPECT_TRUE(installs.insert(app.path).second) << app.path;
        EXPECT_FALSE(app.leftovers.empty()) << app.name;
        for (const auto& nested : app.bundles) {
            // A nested bundle listed without an identifier goes by the last component of its path.
            // Without a slash, rfind gives npos, and adding 1 wraps to 0, which keeps the whole
            // string.
            const std::string id = nested.identifier.empty()
                                       ? nested.at.substr(nested.at.rfind('/') + 1)
                                       : nested.identifier;
            EXPECT_GE(cv::leftovers::label_count(id), 2u) << id;
        }
        for (const auto& item : app.leftovers) {
            EXPECT_TRUE(item.path.starts_with("/")) << item.path;
            // The same set also takes the left-alone items below, so a path can't be both a
            // leftover and an item to spare.
            EXPECT_TRUE(paths.insert(item.path).second) << item.path << " listed twice";
            ++items;
        }
    }
    for (const auto& item : fixture.left_alone) {
        EXPECT_FALSE(item.why.empty()) << item.path;
        EXPECT_TRUE(paths.insert(item.path).second) << item.path << " listed twice";
    }
    EXPECT_GE(items, 200u);
}

} // namespace
