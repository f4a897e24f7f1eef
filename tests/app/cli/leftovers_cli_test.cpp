// clearvane-cli leftovers as a user would run it before removing.
#include "tests/support/cli_json.h"
#include "tests/support/leftover_fixture.h"
#include "tests/support/world_helpers.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include <gtest/gtest.h>

namespace {

// Runs the built command line tool's leftovers command against a made-up set of installed
// applications and library items, and compares what it prints with exact expectations. The fixture
// lays down Foo, the similarly named Foobar and two items of Foo's; a test then adds its own
// applications, folders or launch jobs before asking for a listing. Output is read back as JSON,
// as JSON lines or as plain text, and several tests reduce it to a set of paths so that order does
// not matter. The world must be complete before the command runs, because other installed
// applications decide what Foo may claim.
cv::test::CommandOutcome run_cli(const std::string& args) {
    // The arguments are joined on as they stand, so a caller whose path may hold a space has to
    // quote it, as listed_paths does.
    return cv::test::run_command(std::string(CLEARVANE_CLI) + " " + args);
}

using cv::test::json_lines;

// Reduces a JSON listing to its paths, dropping order, sizes and reasons. The single quotes carry
// names with spaces, such as "SC Info.app", through as one argument.
std::set<std::string> listed_paths(const std::string& app) {
    const auto out = run_cli("leftovers '" + app + "' --json");
    // A fatal assertion cannot be used in a function that returns a value, so a failed command is
    // recorded here and the parse below is skipped. The caller then gets an empty set, and its own
    // comparison may fail as well.
    EXPECT_EQ(out.status, 0) << app << ": " << out.out;
    std::set<std::string> paths;
    if (out.status == 0) {
        for (const auto& item : nlohmann::json::parse(out.out)) {
            paths.insert(item.at("path").get<std::string>());
        }
    }
    return paths;
}

// An item of the fixture: a folder holding a file, or a file when its name has an ending.
void lay(const std::string& path) {
    // For example, ".../Preferences/com.jetbrains.pycharm.plist" becomes a file, while
    // ".../Caches/com.jetbrains.pycharm" becomes a folder with a file named data in it. Other
    // endings, such as .savedState, also make folders.
    cv::test::touch(path.ends_with(".plist") ? path : path + "/data");
}

// The world the tests share: two items of Foo's, one cache of Foobar's and one cache that carries
// neither application's name. Tests that expect an exact listing for Foo count on precisely these,
// so an item added here changes their results.
class Leftovers : public cv::test::WorldTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(cv::test::make_app("/Applications/Foo.app", "Foo", "com.example.foo").ok());
        // Another installed application whose identifier starts with Foo's.
        ASSERT_TRUE(
            cv::test::make_app("/Applications/Foobar.app", "Foobar", "com.example.foobar").ok());
        // Known contents give the folder a checkable size: these 12 bytes and the 1 byte of the
        // file beside them make the 13 bytes expected below.
        ASSERT_TRUE(
            cv::test::write_file("/Users/jo/Library/Application Support/Foo/data", "twelve bytes")
                .ok());
        cv::test::touch("/Users/jo/Library/Application Support/Foo/more");
        cv::test::touch("/Users/jo/Library/Caches/com.example.foo");
        // Its name begins with com.example.foo but goes on without a dot, so a plain prefix
        // comparison would wrongly hand it to Foo.
        cv::test::touch("/Users/jo/Library/Caches/com.example.foobar");
        cv::test::touch("/Users/jo/Library/Caches/Other");
    }
};

// Pins the full output in its three formats. A change to a field name, a wording or the order of
// items has to be made here too.
TEST_F(Leftovers, ListsWhatARemovalWouldTrashWithReasonAndSizeAndChangesNothing) {
    const auto json = run_cli("leftovers /Applications/Foo.app --json");
    ASSERT_EQ(json.status, 0);
    EXPECT_EQ(cv::test::schema_errors("leftovers", json.out), "") << json.out;
    const auto items = nlohmann::json::parse(json.out);
    // Two items and no more: the caches com.example.foobar and Other must be absent. The assertion
    // is fatal because the next lines index into the array.
    ASSERT_EQ(items.size(), 2u) << json.out;
    // Whole objects are compared, so an extra or missing field fails as well. A null in "kept"
    // marks an item that a removal would take; a string there gives the reason it stays.
    EXPECT_EQ(items[0],
              (nlohmann::json{{"path", "/Users/jo/Library/Application Support/Foo"},
                              {"kind", "support folder"},
                              {"place", "/Users/jo/Library/Application Support"},
                              {"key", "Foo"},
                              {"rule", "named folder"},
                              {"reason", "it is named Foo, found in /Users/jo/Library/Application "
                                         "Support"},
                              {"size_bytes", 13},
                              {"size", "13 Bytes"},
                              {"kept", nullptr}}));
    EXPECT_EQ(items[1], (nlohmann::json{{"path", "/Users/jo/Library/Caches/com.example.foo"},
                                        {"kind", "cache"},
                                        {"place", "/Users/jo/Library/Caches"},
                                        {"key", "com.example.foo"},
                                        {"rule", "identifier"},
                                        {"reason", "its name holds the identifier "
                                                   "com.example.foo, found in "
                                                   "/Users/jo/Library/Caches"},
                                        {"size_bytes", 1},
                                        {"size", "1 Bytes"},
                                        {"kept", nullptr}}));
    // The line format must carry the same objects in the same order as the array, one to a line.
    EXPECT_EQ(json_lines(run_cli("leftovers /Applications/Foo.app --json-lines").out),
              std::vector<nlohmann::json>(items.begin(), items.end()));

    const auto text = run_cli("leftovers /Applications/Foo.app");
    ASSERT_EQ(text.status, 0);
    // Fields are separated by tabs, and the reason follows its kind after a colon. The total adds
    // the two sizes: 13 + 1 = 14 bytes.
    EXPECT_EQ(text.out, "Leftovers of Foo (/Applications/Foo.app): path, size, why\n"
                        "/Users/jo/Library/Application Support/Foo\t13 Bytes\t"
                        "support folder: it is named Foo, found in "
                        "/Users/jo/Library/Application Support\n"
                        "/Users/jo/Library/Caches/com.example.foo\t1 Bytes\t"
                        "cache: its name holds the identifier com.example.foo, found in "
                        "/Users/jo/Library/Caches\n"
                        "Total: 2 items, 14 Bytes (14 bytes) would be swept\n");
    // The listing is a dry run, so the files must still be there after three runs of it.
    EXPECT_TRUE(cv::test::present("/Users/jo/Library/Application Support/Foo/data"));
    EXPECT_TRUE(cv::test::present("/Users/jo/Library/Caches/com.example.foo"));
}

// The second copy has the same name and identifier, so both of Foo's items belong to it just as
// much. They stay in the listing, marked as kept, and are not left out of it.
TEST_F(Leftovers, ASecondCopyKeepsWhatItSharesAndTheListingSaysWhy) {
    ASSERT_TRUE(
        cv::test::make_app("/Users/jo/Applications/Foo.app", "Foo", "com.example.foo").ok());
    const auto out = run_cli("leftovers /Applications/Foo.app --json").out;
    EXPECT_EQ(cv::test::schema_errors("leftovers", out), "") << out;
    const auto lines = nlohmann::json::parse(out);
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& line : lines) {
        // Checked fatally first, because reading a null as a string would throw and hide which
        // item lacked its reason.
        ASSERT_TRUE(line["kept"].is_string()) << line;
        // The reason has to name the other copy's path, so that the user can see which application
        // holds the item back.
        EXPECT_NE(line["kept"].get<std::string>().find("/Users/jo/Applications/Foo.app"),
                  std::string::npos);
    }
}

TEST_F(Leftovers, ALaunchAgentCraftedAgainstTheReaderIsSkippedWithALogLine) {
    const std::string crafted = "/Users/jo/Library/LaunchAgents/com.example.nul.plist";
    // The job's program lies inside Foo's bundle, so a reader that accepted the file would have
    // grounds to list it. Its absence below therefore shows that it was skipped.
    ASSERT_TRUE(cv::test::write_file(
                    crafted, cv::test::nul_keyed_job("/Applications/Foo.app/Contents/MacOS/agent"))
                    .ok());
    const auto json = run_cli("leftovers /Applications/Foo.app --json-lines");
    ASSERT_EQ(json.status, 0) << json.out; // not ended by SIGABRT
    const auto lines = json_lines(json.out);
    ASSERT_EQ(lines.size(), 2u) << json.out; // the same two as without the crafted agent
    for (const auto& line : lines) {
        EXPECT_NE(line["path"], crafted);
    }
    EXPECT_TRUE(cv::test::present(crafted));
    // The user sees no error in the command's result, so the log line, which ends with the file's
    // path, is where the skipped job can be traced.
    EXPECT_TRUE(cv::test::log_shows(
        "MSG launch job skipped: not a property list this reader accepts: " + crafted));
}

// Applications named like the system's folders, or identified by its identifiers (their own or
// a bundle's inside them), take none of them; what their own keys find still goes.
TEST_F(Leftovers, TheSystemsNamesAndIdentifiersTakeNothingOfTheSystems) {
    const std::string lib = "/Users/jo/Library";
    // Each path matches a name or an identifier used by one of the applications below, so a finder
    // that went by keys alone would list it.
    const std::vector<std::string> system = {
        lib + "/Preferences/ByHost",
        lib + "/Application Support/MobileSync",
        lib + "/Application Support/AddressBook",
        lib + "/Application Support/CallHistoryDB",
        lib + "/Application Support/Knowledge",
        lib + "/Application Support/CloudDocs",
        lib + "/Application Support/com.apple.TCC",
        lib + "/Caches/com.apple.iconservices.store",
        lib + "/Containers/com.apple.TCC",
        "/Users/Shared/SC Info",
    };
    for (const std::string& path : system) {
        lay(path);
    }
    // Pairs an application with the exact set of paths its listing should give; anything beyond
    // that set fails the comparison.
    struct Case {
        cv::test::LeftoverApp app;
        std::set<std::string> own;
    };
    // Builds a case whose name is the system's but whose identifier is its own. named("ByHost",
    // "com.example.byhost") gives /Applications/ByHost.app and expects only
    // Caches/com.example.byhost, not Preferences/ByHost.
    const auto named = [&](const std::string& name, const std::string& id) {
        return Case{{name, id, "", "/Applications/" + name + ".app", {}, {}},
                    {lib + "/Caches/" + id}};
    };
    std::vector<Case> cases = {
        named("ByHost", "com.example.byhost"),
        named("MobileSync", "com.example.mobilesync"),
        named("AddressBook", "com.example.addressbook"),
        named("CallHistoryDB", "com.example.callhistory"),
        named("Knowledge", "com.example.knowledge"),
        named("CloudDocs", "com.example.clouddocs"),
        named("SC Info", "com.example.scinfo"),
        // Apple's identifiers, its own and a bundle's inside it, beside one of its own
        {{"Tcc Tool",
          "com.apple.TCC",
          "",
          "/Applications/Tcc Tool.app",
          {{"Contents/PlugIns/Icons.appex", "com.apple.iconservices"},
           {"Contents/PlugIns/Helper.appex", "com.example.tcctool.helper"}},
          {}},
         {lib + "/Containers/com.example.tcctool.helper"}},
    };
    // Every bundle and its items are laid before the first listing, so each application is judged
    // with the others installed beside it.
    for (const Case& c : cases) {
        ASSERT_TRUE(cv::test::make_leftover_app_bundle(c.app).ok()) << c.app.path;
        for (const std::string& own : c.own) {
            lay(own);
        }
    }
    for (const Case& c : cases) {
        EXPECT_EQ(listed_paths(c.app.path), c.own) << c.app.name;
    }
    // Being absent from the listings is not enough: the system's folders must also still be on
    // disk after the listings have run.
    for (const std::string& path : system) {
        EXPECT_TRUE(cv::test::present(path)) << path;
    }
}

// Every installed bundle claims what it owns, however deep it lies in an applications folder.
TEST_F(Leftovers, ApplicationsInFoldersOfApplicationsFoldersClaimTheirOwn) {
    const std::string lib = "/Users/jo/Library";
    // PyCharm's identifier, com.jetbrains.pycharm, is followed by a dot in the other two, so their
    // items look like extensions of its own. Only the claims of the installed CE and EAP bundles
    // tell them apart.
    ASSERT_TRUE(
        cv::test::make_app("/Applications/PyCharm.app", "PyCharm", "com.jetbrains.pycharm").ok());
    ASSERT_TRUE(cv::test::make_app("/Users/jo/Applications/JetBrains Toolbox/PyCharm CE.app",
                                   "PyCharm CE", "com.jetbrains.pycharm.ce")
                    .ok());
    // This bundle lies two folders below /Applications, so a search that looked only one folder
    // down would miss it and leave its cache open to PyCharm.
    ASSERT_TRUE(cv::test::make_app("/Applications/JetBrains/Early Access/PyCharm EAP.app",
                                   "PyCharm EAP", "com.jetbrains.pycharm.eap")
                    .ok());
    const std::vector<std::string> others = {
        lib + "/Preferences/com.jetbrains.pycharm.ce.plist",
        lib + "/Saved Application State/com.jetbrains.pycharm.ce.savedState",
        lib + "/Caches/com.jetbrains.pycharm.eap",
    };
    const std::set<std::string> own = {lib + "/Preferences/com.jetbrains.pycharm.plist",
                                       lib + "/Caches/com.jetbrains.pycharm"};
    // The set is copied into a vector because the elements of a braced list in a loop must share
    // one type.
    for (const auto& list : {others, std::vector<std::string>(own.begin(), own.end())}) {
        for (const std::string& path : list) {
            lay(path);
        }
    }
    // Equality checks both directions: PyCharm's two items are found, and none of the three
    // belonging to CE and EAP is.
    EXPECT_EQ(listed_paths("/Applications/PyCharm.app"), own);
}

// An executable or display name that is another application's identifier, or holds one, finds
// nothing of that application's by the exact-name or named-folder rules.
TEST_F(Leftovers, ANameThatIsAnotherApplicationsIdentifierTakesNothingOfItsOwner) {
    const std::string lib = "/Users/jo/Library";
    ASSERT_TRUE(
        cv::test::make_app("/Applications/Slack.app", "Slack", "com.tinyspeck.slackmacgap").ok());
    // The order matters: the last entry is cut off with end() - 1 when Slack's own listing is
    // checked, so new paths that Slack should find go before it.
    const std::vector<std::string> slacks = {
        lib + "/Caches/com.tinyspeck.slackmacgap",
        lib + "/Caches/com.tinyspeck.slackmacgap.ShipIt",
        lib + "/HTTPStorages/com.tinyspeck.slackmacgap",
        lib + "/WebKit/com.tinyspeck.slackmacgap",
        lib + "/Logs/com.tinyspeck.slackmacgap",
        lib + "/Application Support/com.tinyspeck.slackmacgap",
        "/Users/Shared/com.tinyspeck.slackmacgap", // Slack's by no rule: last
    };
    for (const std::string& path : slacks) {
        lay(path);
    }
    // The three names an application goes by, any of which can be made to collide with Slack's
    // while the others stay its own.
    struct Case {
        const char* name;
        const char* executable;
        const char* identifier;
    };
    // The first case borrows Slack's identifier as its executable, the second as its display name.
    // The third uses the longer com.tinyspeck.slackmacgap.ShipIt, which is also the exact name of
    // one of Slack's caches.
    for (const Case& c :
         {Case{"Impostor", "com.tinyspeck.slackmacgap", "com.example.impostor"},
          Case{"com.tinyspeck.slackmacgap", "named", "com.example.named"},
          Case{"Shipper", "com.tinyspeck.slackmacgap.ShipIt", "com.example.ship"}}) {
        SCOPED_TRACE(c.name);
        // The bundle's file name comes from its own identifier, so the borrowed name reaches the
        // finder through the bundle's contents and not through its path.
        const std::string path = std::string("/Applications/") + c.identifier + ".app";
        ASSERT_TRUE(
            cv::test::make_leftover_app_bundle({c.name, c.identifier, c.executable, path, {}, {}})
                .ok());
        const std::string own = lib + "/Caches/" + c.identifier;
        lay(own);
        // The application must still find its own cache, which shows that the borrowed name is set
        // aside without disabling the search by identifier.
        EXPECT_EQ(listed_paths(path), std::set<std::string>{own});
        // Each on its own: an impostor's names would stand in the next one's way.
        std::filesystem::remove_all(path);
    }
    // Slack still finds its own.
    EXPECT_EQ(listed_paths("/Applications/Slack.app"),
              std::set<std::string>(slacks.begin(), slacks.end() - 1));
}

// A job's program is where its steps lead, not where its text starts.
TEST_F(Leftovers, AJobWhoseProgramClimbsOutOfTheBundleIsNotItsOwn) {
    const std::string agents = "/Users/jo/Library/LaunchAgents/";
    // Resolved step by step, these lead to /usr/bin/other, to Foobar's executable and to /bin/sh;
    // the last climbs past the root, where further steps up stay at the root. The file names hold
    // nothing of Foo's, so the program text is the only thing that could link them to it.
    const std::vector<std::pair<std::string, std::string>> foreign = {
        {"com.other.climbs.plist", "/Applications/Foo.app/../../usr/bin/other"},
        {"com.other.sibling.plist", "/Applications/Foo.app/../Foobar.app/Contents/MacOS/foobar"},
        {"com.other.above.plist", "/Applications/Foo.app/../../../../../bin/sh"},
    };
    for (const auto& [file, program] : foreign) {
        cv::test::write_job(agents + file, {program, std::nullopt, false});
    }
    // The counterpart: steps that stay inside. Contents/./Helpers/../MacOS/agent resolves to
    // Contents/MacOS/agent, still within Foo.app. Here the program is given as the first of the
    // arguments and not by itself.
    cv::test::write_job(
        agents + "com.example.foo.agent.plist",
        {std::nullopt,
         std::vector<std::string>{"/Applications/Foo.app/Contents/./Helpers/../MacOS/agent", "-x"},
         false});
    // Membership is tested instead of equality, because the fixture's own two items are in this
    // listing as well.
    const auto listed = listed_paths("/Applications/Foo.app");
    EXPECT_TRUE(listed.count(agents + "com.example.foo.agent.plist"));
    for (const auto& [file, program] : foreign) {
        EXPECT_FALSE(listed.count(agents + file)) << program;
    }
}

// A launch job from outside has the caps every outside list has (plist::Limits): one beyond them
// matches nothing however it names the program, where the finder read up to 8 MiB and any
// dictionary libplist's hash could be made to stall on.
TEST_F(Leftovers, ALaunchAgentBeyondTheCapsOfAnOutsideListIsSkippedWithALogLine) {
    const std::string agents = "/Users/jo/Library/LaunchAgents/";
    // The dictionary is left open so that each variant can add its keys before closing it. Neither
    // the label nor the file names used below hold com.example.foo, which leaves the program path
    // as the link to Foo.
    const std::string job_head =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        "<key>Label</key><string>com.example.job</string>"
        "<key>Program</key><string>/Applications/Foo.app/Contents/MacOS/agent</string>";
    // 300 keys of the blocks "Oq" and "PP", which libplist's hash cannot tell apart.
    std::string colliding = job_head;
    // The low 12 bits of i choose the blocks, so the 300 keys are all different and 24 characters
    // long. For i = 5, bits 0 and 2 are set, giving PP Oq PP and then nine times Oq. In a hash
    // that multiplies by 33 and adds the next byte, both blocks add the same: 79 * 33 + 113 = 80 *
    // 33 + 80 = 2720.
    for (int i = 0; i < 300; ++i) {
        std::string key;
        for (int b = 0; b < 12; ++b) {
            key += ((i >> b) & 1) != 0 ? "PP" : "Oq";
        }
        colliding += "<key>" + key + "</key><true/>";
    }
    // This one has few keys but a single string of 1,200,000 characters, so it tests the limit on
    // size apart from the one on keys.
    const std::string outsized = job_head + "<key>Pad</key><string>" + std::string(1'200'000, 'x') +
                                 "</string></dict></plist>\n";
    ASSERT_TRUE(cv::test::write_file(agents + "com.example.colliding.plist",
                                     colliding + "</dict></plist>\n")
                    .ok());
    ASSERT_TRUE(cv::test::write_file(agents + "com.example.outsized.plist", outsized).ok());
    // Within the caps, the same job is Foo's.
    ASSERT_TRUE(
        cv::test::write_file(agents + "com.example.plain.plist", job_head + "</dict></plist>\n")
            .ok());

    const auto json = run_cli("leftovers /Applications/Foo.app --json");
    ASSERT_EQ(json.status, 0) << json.out;
    std::set<std::string> paths;
    for (const auto& item : nlohmann::json::parse(json.out)) {
        paths.insert(item["path"].get<std::string>());
    }
    // The fixture's two items and the plain job are all that may appear, so either oversized job
    // being matched fails here.
    EXPECT_EQ(paths, (std::set<std::string>{"/Users/jo/Library/Application Support/Foo",
                                            "/Users/jo/Library/Caches/com.example.foo",
                                            agents + "com.example.plain.plist"}))
        << json.out;
    // The two causes are logged in different words, so the log also shows which limit stopped
    // which file.
    for (const char* why : {"not a property list this reader accepts: ",
                            "larger than a property list may be here: "}) {
        // The first letter tells the messages apart: "not a property list" goes with the colliding
        // keys and "larger than" with the outsized file. Rewording either message means checking
        // this choice too.
        const std::string name =
            why[0] == 'n' ? "com.example.colliding.plist" : "com.example.outsized.plist";
        // The log is polled for up to 10 seconds, so a line that arrives after the command has
        // ended still counts.
        EXPECT_TRUE(cv::test::eventually(
            [&] {
                return cv::test::log_has("MSG launch job skipped: " + std::string(why) + agents +
                                         name);
            },
            std::chrono::seconds(10)))
            << name;
    }
}

// In folders other software shares, each item says what it is there and whose folder it is,
// and the shared folder itself is listed when it would hold nothing else.
TEST_F(Leftovers, WhatLiesInASharedFolderSaysWhatItIsAndWhose) {
    const std::string lib = "/Users/jo/Library";
    // The first two shared folders hold only Foo's item. Logs/Example also gets Foobar's, which is
    // what should keep that folder itself off the list.
    lay(lib + "/Caches/KSCrashReports/Foo");
    lay(lib + "/Application Support/Example/Foo");
    lay(lib + "/Logs/Example/Foo");
    lay(lib + "/Logs/Example/Foobar");
    const auto json = run_cli("leftovers /Applications/Foo.app --json");
    ASSERT_EQ(json.status, 0) << json.out;
    EXPECT_EQ(cv::test::schema_errors("leftovers", json.out), "") << json.out;
    // Keyed by path, so the order of the listing is left out of the comparison while kind and
    // reason are still checked word for word.
    std::map<std::string, std::pair<std::string, std::string>> got;
    for (const auto& item : nlohmann::json::parse(json.out)) {
        got[item.at("path").get<std::string>()] = {item.at("kind").get<std::string>(),
                                                   item.at("reason").get<std::string>()};
    }
    // Two entries come from the fixture and five from the folders laid above: three items of Foo's
    // and the two shared folders they would leave empty. Logs/Example is deliberately absent,
    // since Foobar remains in it.
    const std::map<std::string, std::pair<std::string, std::string>> expected = {
        {lib + "/Application Support/Foo",
         {"support folder", "it is named Foo, found in " + lib + "/Application Support"}},
        {lib + "/Caches/com.example.foo",
         {"cache", "its name holds the identifier com.example.foo, found in " + lib + "/Caches"}},
        {lib + "/Caches/KSCrashReports/Foo",
         {"crash reports", "it holds the crash reports of Foo kept by KSCrash, found in " + lib +
                               "/Caches/KSCrashReports"}},
        {lib + "/Caches/KSCrashReports",
         {"shared folder", "it is the shared folder KSCrashReports of KSCrash, which holds "
                           "nothing else once the application's items are gone, found in " +
                               lib + "/Caches"}},
        {lib + "/Application Support/Example/Foo",
         {"vendor folder", "it is the folder Foo in its vendor's folder Example, found in " + lib +
                               "/Application Support/Example"}},
        {lib + "/Application Support/Example",
         {"shared folder", "it is the shared folder Example, which holds nothing else once the "
                           "application's items are gone, found in " +
                               lib + "/Application Support"}},
        {lib + "/Logs/Example/Foo",
         {"vendor folder", "it is the folder Foo in its vendor's folder Example, found in " + lib +
                               "/Logs/Example"}},
    };
    // Comparing the whole maps also catches surplus entries, such as Logs/Example or the Foobar
    // folder inside it.
    EXPECT_EQ(got, expected) << json.out;
    EXPECT_TRUE(cv::test::present(lib + "/Logs/Example/Foobar"));
}

// Scripts can tell the outcomes apart by exit status: 10 for a path where no application is found,
// 2 for a command line that is wrong in itself.
TEST_F(Leftovers, UnknownRecordAndBadArguments) {
    EXPECT_EQ(run_cli("leftovers /Applications/None.app").status, 10);
    EXPECT_EQ(run_cli("leftovers /Applications/Foo.app/").status, 0); // the same folder
    EXPECT_EQ(run_cli("leftovers").status, 2);
    EXPECT_EQ(run_cli("leftovers /Applications/Foo.app --bogus").status, 2);
    // Bar.app is not installed either, yet the status is 2 and not 10: a second path is a usage
    // error whatever it points to.
    EXPECT_EQ(run_cli("leftovers /Applications/Foo.app /Applications/Bar.app").status, 2);
}

} // namespace
