// The finder over a world holding the fixture's applications and their leftovers side by side.
#include "shared/installed_apps.h"
#include "shared/leftover_finder.h"
#include "tests/support/cli_json.h"
#include "tests/support/leftover_fixture.h"
#include "tests/support/world.h"

#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <tuple>

#include <gtest/gtest.h>

namespace {

using namespace cv::leftovers;

// The fixture, the scans and the finder all take this home. Several expected texts and paths below
// spell out /Users/jo themselves, so a change here has to be made there too.
constexpr const char* kHome = "/Users/jo";

// Reads the target from its bundle, sets its claims against those of the installed applications
// and gathers what the finder reports. The installed list may hold the target itself: Claims takes
// an entry with the same install path as the target, not as a second copy.
std::vector<Found> find_all(const cv::test::LeftoverApp& app,
                            const std::vector<Application>& installed) {
    // Kept in a variable so that the claims outlive the finder built on them in the next
    // statement.
    const Claims claims(read_application(app.path, app.name, app.identifier), installed);
    std::vector<Found> found;
    Finder(claims, kHome).run_all([&](const Found& f) {
        found.push_back(f);
        return true;
    });
    return found;
}

// GoogleTest builds a new object for every test, so the fixture is loaded afresh each time and
// what one test adds to its list cannot reach the next.
class FixtureWorld : public cv::test::WorldTest {
protected:
    // As a member it is loaded after the WorldTest base is constructed and before SetUp runs.
    const cv::test::LeftoverFixture fixture_ = cv::test::load_leftover_fixture(kHome);
};

// Checks three things over the whole world: an application gets all its leftovers, it gets nothing
// beyond them, and no path is found for two applications.
TEST_F(FixtureWorld, EachApplicationFindsAllOfItsLeftoversAndNothingElse) {
    const auto installed = installed_applications({kHome});
    // If the scan missed an application, its claims would be missing too, and others could be
    // given its leftovers. The test stops here rather than report those as separate failures.
    ASSERT_EQ(installed.size(), fixture_.apps.size());
    // From a found path to the application that took it first; filled over the whole loop and read
    // again for the items to be left alone.
    std::map<std::string, std::string> taken_by;
    for (const auto& app : fixture_.apps) {
        std::set<std::string> expected;
        for (const auto& item : app.leftovers) {
            expected.insert(item.path);
        }
        std::set<std::string> got;
        for (const Found& f : find_all(app, installed)) {
            got.insert(f.path);
            EXPECT_FALSE(f.kept) << f.path;
            EXPECT_FALSE(f.reason.key.empty()) << f.path;
            EXPECT_FALSE(f.reason.rule.empty()) << f.path;
            // The place has to be a folder above the item, not always its direct parent. The added
            // slash keeps a neighbour out: /a/Caches2/x does not lie in /a/Caches.
            EXPECT_TRUE(f.path.starts_with(f.reason.place + "/"))
                << f.path << " in " << f.reason.place;
            // emplace leaves an existing entry as it is, so a second find of the path yields first
            // == false and it->second still names the earlier application. The same application
            // finding a path twice fails here as well.
            const auto [it, first] = taken_by.emplace(f.path, app.name);
            EXPECT_TRUE(first) << f.path << " found for " << it->second << " and " << app.name;
        }
        // Two loops instead of one comparison of the sets, so that a failure names the application
        // and the single path it missed or took.
        for (const auto& path : expected) {
            EXPECT_TRUE(got.count(path)) << app.name << " missed " << path;
        }
        for (const auto& path : got) {
            EXPECT_TRUE(expected.count(path)) << app.name << " took " << path;
        }
    }
    for (const auto& item : fixture_.left_alone) {
        // The lookup in the message runs just when the check fails, and then the path is in the
        // map, so operator[] finds the name instead of adding an empty one.
        EXPECT_FALSE(taken_by.count(item.path))
            << item.path << " (" << item.why << ") taken by " << taken_by[item.path];
    }
}

// Gathers the reasons of every application into one map by path, which works because a path is
// found for one application alone, as the test above requires.
TEST_F(FixtureWorld, ReasonsNameTheKeyTheRuleAndThePlace) {
    const auto installed = installed_applications({kHome});
    std::map<std::string, Reason> reasons;
    for (const auto& app : fixture_.apps) {
        for (const Found& f : find_all(app, installed)) {
            reasons[f.path] = f.reason;
        }
    }
    const std::string lib = std::string(kHome) + "/Library";
    // A reason holds the key that matched, the rule, the place and, in shared folders, whose
    // folder it is. The key is the application's, not the item's name: com.tinyspeck.slackmacgap
    // finds com.tinyspeck.slackmacgap.ShipIt. For the inside-path rule the key is a path, either
    // the bundle, as for TeamViewer, or a folder of the application's, as for Figma. The place can
    // lie several levels up, as /private/var/folders/vd does.
    const std::vector<std::pair<std::string, Reason>> cases = {
        {lib + "/Caches/com.tinyspeck.slackmacgap.ShipIt",
         {"com.tinyspeck.slackmacgap", kRuleIdentifier, lib + "/Caches"}},
        {lib + "/Preferences/com.microsoft.VSCodeInsiders.plist",
         {"com.microsoft.VSCodeInsiders", kRuleIdentifier, lib + "/Preferences"}},
        {lib + "/Preferences/io.mpv.plist", {"io.mpv", kRuleWholeIdentifier, lib + "/Preferences"}},
        {lib + "/Containers/com.knollsoft.RectangleLauncher",
         {"com.knollsoft.RectangleLauncher", kRuleIdentifier, lib + "/Containers"}},
        {lib + "/Caches/Firefox", {"Firefox", kRuleExactName, lib + "/Caches"}},
        {lib + "/Logs/Docker Desktop", {"Docker Desktop", kRuleExactName, lib + "/Logs"}},
        {lib + "/Application Support/discord",
         {"Discord", kRuleNamedFolder, lib + "/Application Support"}},
        {lib + "/LaunchAgents/com.figma.agent.plist",
         {lib + "/Application Support/Figma", kRuleInsidePath, lib + "/LaunchAgents"}},
        {"/Library/LaunchDaemons/com.teamviewer.teamviewer_service.plist",
         {"/Applications/TeamViewer.app", kRuleInsidePath, "/Library/LaunchDaemons"}},
        {"/private/var/folders/vd/k8dq3n7x5l0000gn/T/com.google.Chrome.code_sign_clone",
         {"com.google.Chrome", kRuleIdentifier, "/private/var/folders/vd"}},
        // In the folders other software shares: whose folder it is, too.
        {lib + "/Application Support/Mozilla/NativeMessagingHosts/"
               "org.keepassxc.keepassxc_browser.json",
         {"org.keepassxc.keepassxc", kRuleNativeMessagingHost,
          lib + "/Application Support/Mozilla/NativeMessagingHosts", "Firefox"}},
        {"/Library/Google/Chrome/NativeMessagingHosts/net.downloadhelper.coapp.json",
         {"net.downloadhelper.coapp", kRuleNativeMessagingHost,
          "/Library/Google/Chrome/NativeMessagingHosts", "Chrome"}},
        {lib + "/Caches/KSCrashReports/Docker",
         {"Docker", kRuleCrashReports, lib + "/Caches/KSCrashReports", "KSCrash"}},
        {lib + "/Caches/com.plausiblelabs.crashreporter.data/com.toketaware.ithoughtsx",
         {"com.toketaware.ithoughtsx", kRuleCrashReports,
          lib + "/Caches/com.plausiblelabs.crashreporter.data", "PLCrashReporter"}},
        {lib + "/Application Support/com.bugsnag.Bugsnag/com.nssurge.surge-mac",
         {"com.nssurge.surge-mac", kRuleCrashReports,
          lib + "/Application Support/com.bugsnag.Bugsnag", "Bugsnag"}},
        {lib + "/Application Support/CrashReporter/iThoughtsX_5F3C1C52-9A3E-4B7A-8B0C-"
               "2D1E6F7A8B9C.plist",
         {"iThoughtsX", kRuleCrashReports, lib + "/Application Support/CrashReporter",
          "CrashReporter"}},
        {lib + "/Caches/CloudKit/com.apple.bird/iCloud.com.getdropbox.Dropbox",
         {"com.getdropbox.dropbox", kRuleCloudCache, lib + "/Caches/CloudKit/com.apple.bird",
          "CloudKit"}},
        {lib + "/Caches/JetBrains/Toolbox",
         {"Toolbox", kRuleVendorFolder, lib + "/Caches/JetBrains", "JetBrains"}},
        {lib + "/Application Support/Google/Chrome/Local State",
         {"Chrome", kRuleVendorFolder, lib + "/Application Support/Google", "Google"}},
        {lib + "/Application Support/Microsoft Edge/Default",
         {"Microsoft Edge", kRuleNamedFolder, lib + "/Application Support"}},
        {lib + "/Application Support/Caches/nteract-updater",
         {"nteract", kRuleUpdaterCache, lib + "/Application Support/Caches"}},
        {lib + "/Group Containers/5U8NS4GX82.dayoneapp2",
         {"5U8NS4GX82.dayoneapp2", kRuleWholeIdentifier, lib + "/Group Containers"}},
    };
    for (const auto& [path, reason] : cases) {
        // Must come before the lookup below, where operator[] would add an empty reason for a path
        // that was not found.
        ASSERT_TRUE(reasons.count(path)) << path;
        EXPECT_EQ(reasons[path], reason) << path;
    }
}

// Runs the built program once per application and holds its JSON against the same fixture lists as
// the finder, so the two cannot drift apart.
TEST_F(FixtureWorld, TheCommandLineListsWhatTheFinderFindsWithSizes) {
    for (const auto& app : fixture_.apps) {
        // The single quotes keep a path with spaces, such as one to "Docker Desktop.app", as one
        // argument for the shell.
        const auto out = cv::test::run_command(std::string(CLEARVANE_CLI) + " leftovers '" +
                                               app.path + "' --json");
        // A failed run may print no JSON at all, and parsing that would throw, so the test stops
        // here first.
        ASSERT_EQ(out.status, 0) << app.path;
        EXPECT_EQ(cv::test::schema_errors("leftovers", out.out), "") << app.path;
        std::set<std::string> got;
        for (const auto& item : nlohmann::json::parse(out.out)) {
            if (item.at("path") == kHome + std::string("/Library/Application Support/Mozilla/"
                                                       "NativeMessagingHosts/"
                                                       "org.keepassxc.keepassxc_browser.json")) {
                // The sentence puts the finder's reason into words: the key
                // org.keepassxc.keepassxc, the owner Firefox and the place, as the table of
                // reasons above lists them.
                EXPECT_EQ(item.at("kind"), "native-messaging host");
                EXPECT_EQ(item.at("reason"),
                          "it is the native-messaging host of org.keepassxc.keepassxc in Firefox, "
                          "found in /Users/jo/Library/Application Support/Mozilla/"
                          "NativeMessagingHosts");
            }
            if (item.at("path") == kHome + std::string("/Library/Caches/KSCrashReports/Docker")) {
                EXPECT_EQ(item.at("kind"), "crash reports");
                EXPECT_EQ(item.at("reason"),
                          "it holds the crash reports of Docker kept by KSCrash, "
                          "found in /Users/jo/Library/Caches/KSCrashReports");
            }
            got.insert(item.at("path").get<std::string>());
            // The fixture's leftovers have content, so a size of zero means that the item was not
            // measured.
            EXPECT_GT(item.at("size_bytes").get<std::uint64_t>(), 0u) << item;
            EXPECT_FALSE(item.at("rule").get<std::string>().empty()) << item;
            // No application has a second copy in this world, so nothing has a reason to be kept.
            EXPECT_TRUE(item.at("kept").is_null()) << item;
        }
        std::set<std::string> expected;
        for (const auto& item : app.leftovers) {
            expected.insert(item.path);
        }
        EXPECT_EQ(got, expected) << app.name;
    }
}

// Two applications with the same identifier share their leftovers, so removing one copy must leave
// them for the other.
TEST_F(FixtureWorld, ASecondCopyKeepsTheSharedLeftoversAndSaysWhy) {
    // The copy has to exist before the scan below, which is how the claims learn of it.
    ASSERT_TRUE(
        cv::test::make_app("/Users/jo/Desktop/Spotify.app", "Spotify", "com.spotify.client").ok());
    const auto installed = installed_applications({kHome});
    // The fixture must hold an application named Spotify, as the result is used without a check
    // for the end.
    const auto& spotify = *std::find_if(fixture_.apps.begin(), fixture_.apps.end(),
                                        [](const auto& a) { return a.name == "Spotify"; });
    const auto found = find_all(spotify, installed);
    // Kept items are still reported, marked with a reason, so the number stays that of a removal
    // without a copy.
    ASSERT_EQ(found.size(), spotify.leftovers.size());
    for (const Found& f : found) {
        if (f.path.ends_with("/com.spotify.webhelper.plist")) {
            // Its program lies in the copy being removed.
            EXPECT_FALSE(f.kept) << f.path;
        } else {
            ASSERT_TRUE(f.kept) << f.path;
            // The reason must name the other copy by its path, so that the user can see what still
            // needs the item.
            EXPECT_NE(f.kept->find("/Users/jo/Desktop/Spotify.app"), std::string::npos);
        }
    }
}

// One reading shared by a whole command claims what every bundle read on its own claims, and a
// later scan of the same command still sees what was installed or removed meanwhile.
// Each application's path, identifiers, names and the identifiers its tools may carry.
using Summary = std::vector<std::tuple<std::string, std::vector<std::string>,
                                       std::vector<std::string>, std::vector<std::string>>>;

// Reduces applications to tuples that can be compared with ==. The order of the applications is
// preserved, so two scans are equal just when they list the same ones in the same order.
Summary summary(const std::vector<Application>& apps) {
    Summary out;
    for (const Application& app : apps) {
        out.emplace_back(app.install_path, app.identifiers, app.names, app.tool_identifiers);
    }
    return out;
}

// Looks for the exact install path, with case and spelling compared as plain text.
bool lists(const std::vector<Application>& apps, const std::string& path) {
    return std::any_of(apps.begin(), apps.end(),
                       [&](const Application& a) { return a.install_path == path; });
}

// Takes a first scan with no shared reading alive as the measure, then compares the shared reading
// with it, and last changes the disk while the reading lives. The order matters: the measure must
// come before the reading is made and before the disk changes.
TEST_F(FixtureWorld, OneSharedReadingClaimsWhatEachBundleReadAloneClaims) {
    const std::string gone = std::string(kHome) + "/Applications/Leaving.app";
    ASSERT_TRUE(cv::test::make_app(gone, "Leaving", "com.example.leaving").ok());
    const auto alone = installed_applications({kHome});
    // The one more is Leaving.app, made just above and not part of the fixture.
    ASSERT_EQ(alone.size(), fixture_.apps.size() + 1);
    // Counts the inner bundles the loop has checked; without it a fixture with none would pass
    // unnoticed.
    std::size_t nested = 0;
    for (const auto& app : fixture_.apps) {
        const auto it = std::find_if(alone.begin(), alone.end(), [&](const Application& a) {
            return a.install_path == app.path;
        });
        ASSERT_NE(it, alone.end()) << app.path;
        // The application taken from the full scan must claim the same as its bundle read by
        // itself.
        EXPECT_EQ(summary({*it}), summary({read_bundle(app.path)})) << app.path;
        for (const auto& inner : app.bundles) {
            ++nested;
            // A privileged tool is named by its identifier.
            const std::string id = inner.identifier.empty()
                                       ? inner.at.substr(inner.at.rfind('/') + 1)
                                       : inner.identifier;
            EXPECT_NE(std::find(it->identifiers.begin(), it->identifiers.end(), id),
                      it->identifiers.end())
                << app.path << " lost " << id;
        }
    }
    ASSERT_GT(nested, 0u) << "the fixture holds no bundle inside another";

    // Read ahead on threads of its own, as a removal does; the first scan waits for it.
    SharedReading reading;
    // Given the same homes as the first scan, so that what is read ahead is what that scan asks
    // for.
    reading.read_ahead(claim_homes({kHome}));
    const auto first = installed_applications(claim_homes({kHome}));
    const auto second = installed_applications({kHome});
    EXPECT_EQ(summary(first), summary(alone));
    EXPECT_EQ(summary(second), summary(alone));
    for (const auto& app : fixture_.apps) {
        // Equal summaries are not the whole proof: the claims built from the shared reading must
        // also lead the finder to the same items with the same reasons.
        EXPECT_EQ(find_all(app, second), find_all(app, alone)) << app.name;
    }

    // Installed and removed while the reading lives: the next scan lists both changes.
    const std::string added = std::string(kHome) + "/Applications/Newcomer.app";
    ASSERT_TRUE(cv::test::make_app(added, "Newcomer", "com.example.newcomer").ok());
    // A removal that failed would leave the bundle in place and make the checks below blame the
    // scan, so it is checked first.
    ASSERT_EQ(std::system(("rm -rf '" + gone + "'").c_str()), 0);
    const auto third = installed_applications({kHome});
    EXPECT_TRUE(lists(third, added));
    EXPECT_FALSE(lists(third, gone));
    // One bundle came and one went, so the total is that of the first scan.
    EXPECT_EQ(third.size(), alone.size());
}

} // namespace
