// clearvane-cli as a script or an administrator would run it: help, paths, errors, statuses and
// the JSON documents.
#include "tests/support/cli_json.h"
#include "tests/support/world_helpers.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sys/wait.h>

#include <gtest/gtest.h>

namespace {

const std::string kCli = CLEARVANE_CLI;

// Captures what the program writes as its result; messages about errors do not show up here. The
// line is read by a shell, so tests quote paths that need it.
cv::test::CommandOutcome run_cli(const std::string& args) {
    return cv::test::run_command(kCli + " " + args);
}

// The counterpart of run_cli for the messages a failing command prints. A test that needs both the
// message and the ordinary output runs the command twice.
cv::test::CommandOutcome errors_of(const std::string& args) {
    return cv::test::run_for_errors(kCli + " " + args);
}

// Read from the schema file itself, so a key added there is looked for in the help without a
// change to this test.
nlohmann::json schema() {
    std::ifstream in(CV_CLI_SCHEMA);
    return nlohmann::json::parse(in);
}

using cv::test::json_lines;

// Two applications that differ where the records do: Notes has an Apple identifier and no version,
// while Odd has a version, another vendor's identifier, and a tab and a line break in its name.
class Cli : public cv::test::WorldTest {
protected:
    void SetUp() override {
        cv::test::BundleSpec notes;
        notes.strings = {{"CFBundleName", "Notes"},
                         {"CFBundleIdentifier", "com.apple.Notes"},
                         {"CFBundleIconFile", "AppIcon"}};
        notes.icon = cv::test::IconSpec{"AppIcon.icns", std::nullopt};
        ASSERT_TRUE(cv::test::make_bundle("/Applications/Notes.app", notes).ok());
        cv::test::BundleSpec odd;
        odd.strings = {{"CFBundleName", "Odd\tName\nLine"},
                       {"CFBundleIdentifier", "x.y"},
                       {"CFBundleShortVersionString", "2.1"},
                       {"CFBundleIconFile", "AppIcon.icns"}};
        odd.icon = cv::test::IconSpec{"AppIcon.icns", std::nullopt};
        ASSERT_TRUE(cv::test::make_bundle("/Applications/Odd.app", odd).ok());
    }
};

TEST_F(Cli, ListIsOneJsonDocumentWithThePublicKeys) {
    const auto r = run_cli("list --json");
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(cv::test::schema_errors("list", r.out), "") << r.out;
    const auto list = nlohmann::json::parse(r.out);
    ASSERT_TRUE(list.is_array());
    // Must stop the test on a mismatch: indexing a constant JSON array past its end is undefined.
    ASSERT_EQ(list.size(), 2u);
    // The records are taken by position, so this also fixes the order, Notes before Odd.
    const auto& notes = list[0];
    EXPECT_EQ(notes["name"], "Notes");
    EXPECT_EQ(notes["path"], "/Applications/Notes.app");
    EXPECT_EQ(notes["bundle_id"], "com.apple.Notes");
    EXPECT_EQ(notes["kind"], "application");
    EXPECT_EQ(notes["family"], "Apple");
    // Not known: null, never "N/A", "" or 0.
    for (const char* key :
         {"version", "size_bytes", "size", "analysed_size", "folders", "files", "large_icon"}) {
        EXPECT_TRUE(notes[key].is_null()) << key << ": " << notes[key];
    }
    EXPECT_EQ(notes["icon"], "/Applications/Notes.app");
    const auto& odd = list[1];
    EXPECT_EQ(odd["name"], "Odd\tName\nLine");
    EXPECT_EQ(odd["version"], "2.1");
    EXPECT_TRUE(odd["family"].is_null());
    EXPECT_EQ(odd["large_icon"], "/Applications/Odd.app/Contents/Resources/AppIcon.icns");

    // The old form stays: the same objects, one per line.
    const auto lines = run_cli("list --json-lines");
    ASSERT_EQ(lines.status, 0);
    // Compares parsed objects in order, so both forms must hold the same records in the same
    // sequence.
    EXPECT_EQ(json_lines(lines.out), std::vector<nlohmann::json>(list.begin(), list.end()));
    // Each object is written as nlohmann::json writes it (keys in order, no spaces, the name's
    // control characters escaped), so scripts that compared the text before still match.
    std::size_t start = 0;
    // Takes the text between one line break and the next, and ends when no further break is found.
    // An unescaped line break in Odd's name would cut its object in two, and parsing the first
    // half would throw.
    for (std::size_t end; (end = lines.out.find('\n', start)) != std::string::npos;
         start = end + 1) {
        const std::string line = lines.out.substr(start, end - start);
        EXPECT_EQ(line, nlohmann::json::parse(line).dump());
    }

    // An empty list is still a document.
    const auto none = run_cli("list --search nothing-matches --json");
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(nlohmann::json::parse(none.out), nlohmann::json::array());
}

TEST_F(Cli, JsonPipesIntoTheUsualTools) {
    const std::string schema_checked = cv::test::schema_errors("list", run_cli("list --json").out);
    ASSERT_EQ(schema_checked, "");
    // The status of a pipeline is that of its last command, so 0 here means that json.tool
    // accepted the document.
    const auto tool = cv::test::run_command(kCli + " list --json | /usr/bin/python3 -m json.tool");
    EXPECT_EQ(tool.status, 0);
    EXPECT_NE(tool.out.find("\"bundle_id\": \"x.y\""), std::string::npos) << tool.out;
    // jq is not on every machine, so this part runs only where it is installed. Odd has a null
    // family and is therefore filtered out, and -r prints the path without quotes.
    if (std::filesystem::exists("/usr/bin/jq")) {
        const auto jq = cv::test::run_command(
            kCli + " list --json | /usr/bin/jq -r '.[] | select(.family == \"Apple\") | .path'");
        EXPECT_EQ(jq.status, 0);
        EXPECT_EQ(jq.out, "/Applications/Notes.app\n");
    }
}

TEST_F(Cli, PlainListKeepsOneRecordPerLineAndFilters) {
    const auto all = run_cli("list");
    ASSERT_EQ(all.status, 0);
    // Two records give two lines although one name holds a line break, because that break is
    // written as \x0a.
    EXPECT_EQ(std::count(all.out.begin(), all.out.end(), '\n'), 2);
    // The tab inside the name becomes the text \x09, while the real tab after the name still
    // separates the fields.
    EXPECT_NE(all.out.find("Odd\\x09Name\\x0aLine\t"), std::string::npos);

    const auto apple = run_cli("list --apple-only");
    EXPECT_EQ(apple.status, 0);
    // rfind with position 0 can match only at the very start, so this asks whether the output
    // begins with Notes.
    EXPECT_EQ(apple.out.rfind("Notes\t", 0), 0u);
    EXPECT_EQ(std::count(apple.out.begin(), apple.out.end(), '\n'), 1);

    // The search ignores case: ODD finds the application named Odd.
    const auto search = run_cli("list --search ODD --json-lines");
    EXPECT_EQ(search.status, 0);
    EXPECT_EQ(json_lines(search.out).size(), 1u);
}

TEST_F(Cli, EveryCommandHasHelpThatDocumentsItsKeysAndTheStatuses) {
    const nlohmann::json defs = schema()["$defs"];
    struct Case {
        const char* args;
        const char* usage;    // the usage line it shows
        const char* document; // the schema definition whose keys it documents, or none
    };
    // Some arguments appear more than once because a row names one schema definition, and a
    // command's help may document several. The rows with /nowhere or a bare --dry-run show that
    // asking for help wins over checking the rest, with status 0.
    const Case cases[] = {
        {"--help", "usage: clearvane-cli list", nullptr},
        {"-h", "usage: clearvane-cli list", nullptr},
        {"help remove", "usage: clearvane-cli remove PATH", "remove"},
        {"list --help", "usage: clearvane-cli list", "record"},
        {"analyse --help", "usage: clearvane-cli analyse PATH", "analyse"},
        {"analyze --help", "usage: clearvane-cli analyse PATH", "analyse"},
        {"analyse /nowhere --help", "usage: clearvane-cli analyse PATH", nullptr},
        {"leftovers -h", "usage: clearvane-cli leftovers PATH", "leftover"},
        {"remove --help", "usage: clearvane-cli remove PATH", "remove"},
        {"remove --dry-run --help", "usage: clearvane-cli remove PATH", "remove_dry_run"},
        {"helper --help", "usage: clearvane-cli helper delete|killself", nullptr},
        {"orphans --help", "usage: clearvane-cli orphans", "orphans"},
        {"orphans -h", "usage: clearvane-cli orphans", "orphan_group"},
        {"orphans --remove --help", "usage: clearvane-cli orphans", "orphan"},
        {"orphans --remove --help", "usage: clearvane-cli orphans", "orphans_removal"},
        {"orphans --remove --dry-run --help", "usage: clearvane-cli orphans", "orphans_dry_run"},
        {"orphans --remove --help", "usage: clearvane-cli orphans", "orphans_event"},
        {"history --help", "usage: clearvane-cli history", "history_removal"},
        {"history 1 --help", "usage: clearvane-cli history", "history_one"},
        {"history -h", "usage: clearvane-cli history", "history_item"},
        {"history -h", "usage: clearvane-cli history", "history_counts"},
        {"restore --help", "usage: clearvane-cli restore ID", "restore"},
        {"restore 1 --dry-run --help", "usage: clearvane-cli restore ID", "restore_item"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const auto r = run_cli(c.args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.rfind(c.usage, 0), 0u) << r.out;
        // Its one-line description follows the usage, and the one table of statuses ends it.
        const std::size_t second = r.out.find('\n') + 1;
        // second is where the second line starts. Were that line empty, the next line break would
        // sit exactly there and the strict comparison would fail.
        EXPECT_GT(r.out.find('\n', second), second) << r.out;
        EXPECT_NE(r.out.find("exit statuses:\n   0  done"), std::string::npos) << r.out;
        for (int status : {1, 2, 3, 9, 10, 11, 12, 13, 14, 15}) {
            // Numbers are right-aligned in the table: 9 takes three leading spaces and 10 takes
            // two. The line break put before the row ties the match to the start of a line.
            const std::string row = (status < 10 ? "   " : "  ") + std::to_string(status) + "  ";
            EXPECT_NE(r.out.find("\n" + row), std::string::npos) << status;
        }
        // Rows without a definition check only the usage, the description and the statuses.
        if (c.document != nullptr) {
            for (const auto& [key, value] : defs[c.document]["properties"].items()) {
                EXPECT_NE(r.out.find(key), std::string::npos) << key;
            }
        }
    }
    const auto all = run_cli("--help");
    for (const char* summary : {"\n  list ", "\n  analyse ", "\n  leftovers ", "\n  orphans ",
                                "\n  remove ", "\n  helper "}) {
        EXPECT_NE(all.out.find(summary), std::string::npos) << summary;
    }
    // The helper's help has to say what its plan refers to and point to remove PATH as the
    // alternative.
    const auto helper = run_cli("helper --help");
    EXPECT_NE(helper.out.find("removal plan of the last analysis"), std::string::npos);
    EXPECT_NE(helper.out.find("remove PATH instead"), std::string::npos);

    const auto version = run_cli("--version");
    EXPECT_EQ(version.status, 0);
    // Ties the output to major version 1 and leaves the rest of the number open.
    EXPECT_EQ(version.out.rfind("clearvane-cli 1", 0), 0u) << version.out;
}

TEST_F(Cli, EachWrongPathHasItsMessageAndStatusInEveryCommand) {
    ASSERT_TRUE(cv::test::write_file("/Applications/readme.txt", "a file").ok());
    std::filesystem::create_directories("/Applications/Utilities");
    // The link leads to a valid application, so a refusal can only be about the link itself.
    ASSERT_TRUE(cv::test::make_symlink("/Applications/Notes.app", "/Applications/Link.app").ok());
    cv::test::BundleSpec stray;
    stray.strings = {{"CFBundleName", "Stray"}, {"CFBundleIdentifier", "com.example.stray"}};
    ASSERT_TRUE(cv::test::make_bundle("/Users/jo/Downloads/Stray.app", stray).ok());
    // The program's own bundle, around Contents/MacOS.
    const std::string own =
        std::filesystem::path(kCli).parent_path().parent_path().parent_path().string();
    // Stops before the path is handed to remove --yes, so a build laid out differently never gets
    // that far with some other folder.
    ASSERT_TRUE(own.ends_with(".app")) << own;

    struct Case {
        std::string path;
        int status;
        const char* words;
    };
    // Clearvane's bundle appears twice, since a path inside it must be refused like the bundle
    // itself.
    const Case cases[] = {
        {"/Applications/None.app", 10, ": no such file or folder"},
        {"/Applications/readme.txt", 11, ": is a file, not an application's folder"},
        {"/Applications/Utilities", 12, ": is a folder but not an application"},
        {"/Applications/Link.app", 13, ": is a symbolic link or alias"},
        {own, 14, ": is Clearvane itself"},
        {own + "/Contents", 14, ": is Clearvane itself"},
    };
    std::set<std::string> messages;
    for (const char* command : {"analyse", "analyze", "leftovers", "remove --yes"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(command) + " " + c.path);
            const auto r = errors_of(std::string(command) + " '" + c.path + "' --json");
            EXPECT_EQ(r.status, c.status);
            EXPECT_NE(r.out.find(c.path + c.words), std::string::npos) << r.out;
            // A second run, this time for the ordinary output, which must be empty even with
            // --json: a script reading it gets no half-made document.
            EXPECT_EQ(run_cli(std::string(command) + " '" + c.path + "' --json").out, "");
            messages.insert(c.words);
        }
    }
    // Six cases but five wordings, because the two with status 14 share theirs.
    EXPECT_EQ(messages.size(), 5u);
    // Checked after all the remove --yes runs: neither the link's target nor Clearvane's own
    // bundle may have been touched.
    EXPECT_TRUE(cv::test::present("/Applications/Notes.app"));
    EXPECT_TRUE(cv::test::present(own));

    // A real bundle the inventory does not list.
    for (const char* command : {"analyse", "leftovers"}) {
        // This path is a proper application, so none of the statuses 10 to 14 applies. Reading
        // commands answer 1, whereas remove answers 3, its status for a refusal.
        const auto r = errors_of(std::string(command) + " /Users/jo/Downloads/Stray.app");
        EXPECT_EQ(r.status, 1) << command;
        EXPECT_NE(r.out.find("is not an installed application"), std::string::npos) << r.out;
    }
    EXPECT_EQ(run_cli("remove /Users/jo/Downloads/Stray.app --yes").status, 3);
    EXPECT_TRUE(cv::test::present("/Users/jo/Downloads/Stray.app"));
}

// No Mac's file system holds a name that is not UTF-8 text, and no record, JSON document or
// removal plan can: such a bundle is not listed (not under a path that does not exist), and every
// command that takes its path says why, changing nothing.
TEST_F(Cli, ABundleNamedWithBytesThatAreNotTextIsRefusedWithItsOwnMessage) {
    // The byte e9 opens a three-byte sequence in UTF-8, but a full stop follows it, so the name is
    // not valid text.
    const std::string latin = "/Applications/Caf\xe9.app";
    cv::test::BundleSpec cafe;
    cafe.strings = {{"CFBundleName", "Cafe"}, {"CFBundleIdentifier", "com.example.cafe"}};
    ASSERT_TRUE(cv::test::make_bundle(latin, cafe).ok());

    const auto list = run_cli("list --json");
    ASSERT_EQ(list.status, 0);
    // The bundle's CFBundleName is plain ASCII, so if it were listed at all it would appear as
    // Cafe and be caught here.
    for (const auto& record : nlohmann::json::parse(list.out)) {
        EXPECT_NE(record["name"], "Cafe") << record;
    }
    EXPECT_EQ(run_cli("list").out.find("Cafe"), std::string::npos);

    // The message spells the bad byte as the four characters \xe9, so what is printed is itself
    // valid text.
    const std::string shown = "/Applications/Caf\\xe9.app";
    for (const char* command : {"analyse", "leftovers"}) {
        SCOPED_TRACE(command);
        const auto r = errors_of(std::string(command) + " '" + latin + "'");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find(shown + ": is not an installed application that Clearvane lists: "
                                     "its name is not UTF-8 text"),
                  std::string::npos)
            << r.out;
    }
    const auto removed = run_cli("remove '" + latin + "' --yes");
    EXPECT_EQ(removed.status, 3);
    // Unlike the wrong paths in the test above, this refusal is a result and goes to the ordinary
    // output. The whole text is compared, so a change of wording must be made here too.
    EXPECT_EQ(removed.out, "result\trefused\n\u201c" + shown +
                               "\u201d is named with bytes that are not UTF-8 text, so no removal "
                               "plan can name it and Clearvane does not remove it. Rename it, "
                               "then remove it again.\n");
    const auto json = run_cli("remove '" + latin + "' --yes --json");
    EXPECT_EQ(json.status, 3);
    // The document must stay valid although the path it was asked about cannot be written in JSON
    // as it is.
    EXPECT_EQ(cv::test::schema_errors("remove", json.out), "") << json.out;
    EXPECT_EQ(nlohmann::json::parse(json.out)["result"], "refused");
    EXPECT_TRUE(cv::test::present(latin + "/Contents/Info.plist"));
}

TEST_F(Cli, RelativePathsAreTakenFromTheWorkingFolder) {
    struct Case {
        const char* folder;
        const char* path;
    };
    // All three lead to /Applications/Odd.app. In the last, the two steps up go from Contents to
    // Notes.app and from there to /Applications.
    for (const Case& c : {Case{"/Applications", "Odd.app"}, Case{"/Applications", "./Odd.app/"},
                          Case{"/Applications/Notes.app/Contents", "../../Odd.app"}}) {
        SCOPED_TRACE(std::string(c.folder) + " " + c.path);
        // The folder is changed in the same shell that starts the program, so kCli has to be an
        // absolute path to be found afterwards.
        const auto r = cv::test::run_command(std::string("cd '") + c.folder + "' && " + kCli +
                                             " leftovers " + c.path + " --json");
        EXPECT_EQ(r.status, 0);
        // Odd has no leftovers, and that is still a document: an empty array with status 0.
        EXPECT_EQ(nlohmann::json::parse(r.out), nlohmann::json::array());
        const auto err = cv::test::run_for_errors(std::string("cd '") + c.folder + "' && " + kCli +
                                                  " analyse Missing.app");
        EXPECT_EQ(err.status, 10);
        // The message names the full path, made from the working folder and the argument, not the
        // relative one that was typed.
        EXPECT_NE(err.out.find(std::string(c.folder) + "/Missing.app: no such"), std::string::npos)
            << err.out;
    }
}

// The applications named here exist, so the arguments alone are at fault: no command, an unknown
// word or option, a missing value or path, or one path too many. orphans also refuses --yes and
// --dry-run when --remove is not given.
TEST_F(Cli, BadArgumentsExitWithStatusTwo) {
    for (const char* args :
         {"", "list --bogus", "list --search", "frobnicate", "help frobnicate", "analyse",
          "analyse /Applications/Odd.app --bogus", "leftovers",
          "leftovers /Applications/Odd.app /Applications/Notes.app", "remove",
          "remove /Applications/Odd.app --force", "helper", "helper frobnicate", "orphans --bogus",
          "orphans stray", "orphans --yes", "orphans --dry-run", "orphans --remove --force"}) {
        const auto r = run_cli(args);
        EXPECT_EQ(r.status, 2) << args;
        // Nothing may reach the ordinary output, where a script could take a usage text for a
        // result.
        EXPECT_EQ(r.out, "") << args;
    }
}

} // namespace
