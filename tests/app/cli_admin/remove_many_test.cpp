// clearvane-cli remove as a management policy calls it, as root: applications by identifier,
// several in one call each with its own result, and "not installed" as done on a re-run.
#include "tests/app/cli_admin/cli_streams.h"
#include "tests/support/cli_json.h"
#include "tests/support/world_agent.h"
#include "tests/support/world_helpers.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace {

using cv::test::Streams;

using cv::test::present;
using cv::test::touch;

// Builds a small world of applications, runs the removal command against it, and compares the exit
// status, the output and the files left on disk. Each case starts from the same four bundles and
// cache files, but what one run removes stays removed for later runs in that case, so the order of
// calls matters. Arguments go through remove, which adds the options all runs share. Plain output
// is then searched by whole lines, while JSON output is checked against its schema before single
// fields are compared.
const std::string kCli = "/Applications/Clearvane.app/Contents/MacOS/clearvane-cli";
const std::string kJob = std::string("/Library/LaunchDaemons/") + HELPER_LABEL + ".plist";

// The shared options are appended after the caller's, so they also stand last in the command line
// that the log case compares word for word.
Streams remove(const std::string& args) {
    return cv::test::run_cli_streams("remove " + args + " --yes --all-users");
}

// Matches a complete line only. The newline put in front lets the first line match like the
// others, and the one after it keeps a longer line from passing: "result\tremoved" is not found in
// "result\tremoved\t/x". A last line without its newline does not count.
bool has_line(const std::string& text, const std::string& line) {
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

class RemoveMany : public cv::test::WorldTest {
protected:
    void SetUp() override {
        cv::test::agent::set_answer("grant");
        ASSERT_TRUE(cv::test::make_app("/Applications/Foo.app", "Foo", "com.example.foo").ok());
        // The second bundle with the same identifier is what makes com.example.foo ambiguous; Bar
        // and Keep have one copy each.
        ASSERT_TRUE(cv::test::make_app("/Applications/Old/Foo.app", "Foo", "com.example.foo").ok());
        ASSERT_TRUE(cv::test::make_app("/Applications/Bar.app", "Bar", "com.example.bar").ok());
        ASSERT_TRUE(cv::test::make_app("/Applications/Keep.app", "Keep", "com.example.keep").ok());
        touch("/Users/jo/Library/Caches/com.example.foo/c");
        touch("/Users/jo/Library/Caches/com.example.bar/c");
        // The cache files are handed to the user only after both exist, since the recursive chown
        // reaches just what is there when it runs.
        ASSERT_EQ(std::system("chown -R jo:staff /Users/jo/Library"), 0);
    }
};

// Status 19 means that the identifier did not settle on one copy. That holds with no path, with a
// path that is none of the copies, and with another application's path as a separate argument. In
// the last case Bar stays too, although it was named without ambiguity, so the whole call stops
// before its first removal.
TEST_F(RemoveMany, ABundleIdWithSeveralCopiesNeedsAPathAndOtherwiseListsThemAndChangesNothing) {
    for (const char* args : {"--bundle-id com.example.foo",
                             "--bundle-id com.example.foo --path /Applications/Elsewhere.app",
                             "--bundle-id com.example.foo /Applications/Bar.app"}) {
        SCOPED_TRACE(args);
        const Streams r = remove(args);
        EXPECT_EQ(r.status, 19) << r.out << r.err;
        EXPECT_TRUE(has_line(r.err, "copy\t/Applications/Foo.app")) << r.err;
        EXPECT_TRUE(has_line(r.err, "copy\t/Applications/Old/Foo.app")) << r.err;
        EXPECT_TRUE(present("/Applications/Foo.app/Contents/Info.plist"));
        EXPECT_TRUE(present("/Applications/Old/Foo.app/Contents/Info.plist"));
        EXPECT_TRUE(present("/Applications/Bar.app/Contents/Info.plist"));
    }

    // The identifier matches whatever its case, and the slash at the end of the path does not keep
    // it from naming the copy.
    const Streams chosen = remove("--bundle-id COM.Example.Foo --path /Applications/Old/Foo.app/");
    EXPECT_EQ(chosen.status, 0) << chosen.out << chosen.err;
    EXPECT_FALSE(present("/Applications/Old/Foo.app"));
    EXPECT_TRUE(present("/Applications/Foo.app/Contents/Info.plist"));

    // One copy left: the identifier alone names it.
    const Streams last = remove("--bundle-id com.example.foo");
    EXPECT_EQ(last.status, 0) << last.out << last.err;
    EXPECT_FALSE(present("/Applications/Foo.app"));
    // The caches belong to the identifier and not to one copy, so they are checked once the last
    // copy has gone.
    EXPECT_FALSE(present("/Users/jo/Library/Caches/com.example.foo"));
    EXPECT_TRUE(present("/Applications/Keep.app/Contents/Info.plist"));
}

TEST_F(RemoveMany, SeveralApplicationsAreEachReportedAndTheStatusIsTheWorst) {
    ASSERT_TRUE(
        cv::test::make_app("/System/Applications/Chess.app", "Chess", "com.apple.Chess").ok());
    const Streams r =
        remove("/Applications/Bar.app /Applications/Gone.app /System/Applications/Chess.app "
               "--bundle-id com.example.none");
    // Bar succeeds, Gone is not installed and Chess is refused. A refusal alone gives 3, as the
    // last run of this case shows, so the 10 comes from an application that is not installed and
    // the later refusal does not replace it.
    EXPECT_EQ(r.status, 10) << "the first failure, not a later one: " << r.out << r.err;
    EXPECT_TRUE(has_line(r.out, "result\tremoved")) << r.out;
    EXPECT_TRUE(has_line(r.out, "result\tnot-installed\t/Applications/Gone.app")) << r.out;
    EXPECT_TRUE(has_line(r.out, "result\trefused")) << r.out;
    EXPECT_TRUE(has_line(r.out, "result\tnot-installed\tcom.example.none")) << r.out;
    EXPECT_FALSE(present("/Applications/Bar.app"));
    EXPECT_FALSE(present("/Users/jo/Library/Caches/com.example.bar"));
    EXPECT_TRUE(present("/System/Applications/Chess.app/Contents/Info.plist"));

    // Not installed counts as done with --missing-ok; a refusal still does not.
    const Streams again = remove("/Applications/Bar.app --bundle-id com.example.bar --missing-ok");
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_EQ(again.err, "");
    const Streams refused =
        remove("/Applications/Gone.app /System/Applications/Chess.app --missing-ok");
    EXPECT_EQ(refused.status, 3) << refused.out << refused.err;
    EXPECT_TRUE(present("/Applications/Keep.app/Contents/Info.plist"));
}

TEST_F(RemoveMany, JsonIsOneArrayWithADocumentPerApplication) {
    const std::string log = "/private/var/log/remove-many.log";
    const Streams r =
        remove("--bundle-id com.example.bar /Applications/Gone.app --missing-ok --json "
               "--log " +
               log);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(cv::test::schema_errors("remove_many", r.out), "") << r.out;
    // With exceptions turned off, malformed output becomes a discarded value, which is not an
    // array. The next assertion then fails and prints the output, where a throw would end the case
    // without it.
    const auto docs = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_TRUE(docs.is_array()) << r.out;
    // This has to stop the case on a mismatch, because indexing a constant array past its end is
    // undefined.
    ASSERT_EQ(docs.size(), 2U);
    EXPECT_EQ(docs[0]["result"], "removed");
    // Only the identifier was given for Bar; the document carries the path it was resolved to. The
    // documents follow the order of the arguments.
    EXPECT_EQ(docs[0]["path"], "/Applications/Bar.app");
    EXPECT_EQ(docs[1]["result"], "not-installed");
    EXPECT_EQ(docs[1]["path"], "/Applications/Gone.app");
    EXPECT_FALSE(present("/Applications/Bar.app"));

    // The log has a line for each application, then the one of the whole run.
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        // Cuts off whatever precedes the program's name, so that only the stable part is compared.
        // The kept text begins with the space before the name. A line without that marker makes
        // substr throw, which fails the case.
        lines.push_back(line.substr(line.find(" clearvane-cli ")));
    }
    // The line for the whole run repeats the arguments as given, except that --log and its value
    // are left out.
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  " clearvane-cli uid=0 remove /Applications/Bar.app -> status 0",
                  " clearvane-cli uid=0 remove /Applications/Gone.app (not installed) -> "
                  "status 0",
                  " clearvane-cli uid=0 remove --bundle-id com.example.bar "
                  "/Applications/Gone.app --missing-ok --json --yes --all-users -> status 0"}));
}

// An application that cannot be taken up at all (a file, a bundle Clearvane does not list) has
// no document of its own, only its error; the others' documents stay one JSON array.
TEST_F(RemoveMany, AWrongPathAmongSeveralLeavesTheJsonOneDocument) {
    touch("/Applications/readme.txt");
    // The rows share one world, so each pairs the text file with a different application: Bar and
    // Keep are really removed on the way. The file comes first or second, and --missing-ok does
    // not excuse it, so the status is 11 each time.
    const struct {
        const char* args;
        int status;
    } cases[] = {
        {"/Applications/readme.txt /Applications/Bar.app --json", 11},
        {"/Applications/Keep.app /Applications/readme.txt --json", 11},
        {"/Applications/readme.txt /Applications/Gone.app --missing-ok --json", 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const Streams r = remove(c.args);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_NE(r.err.find("/Applications/readme.txt: is a file"), std::string::npos) << r.err;
        EXPECT_EQ(cv::test::schema_errors("remove_many", r.out), "") << r.out;
        const auto docs = nlohmann::json::parse(r.out, nullptr, false);
        ASSERT_TRUE(docs.is_array()) << r.out;
        // Two paths were given, yet there is one document, and the check below makes sure it is
        // not the text file's.
        ASSERT_EQ(docs.size(), 1U) << r.out;
        EXPECT_NE(docs[0]["path"], "/Applications/readme.txt");
    }
    EXPECT_FALSE(present("/Applications/Bar.app"));
    EXPECT_FALSE(present("/Applications/Keep.app"));
    EXPECT_TRUE(present("/Applications/readme.txt"));
}

// --json-lines: each event on its line, then the result without the events.
TEST_F(RemoveMany, JsonLinesAreEventsThenTheResult) {
    const Streams r = remove("/Applications/Bar.app --json-lines");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::vector<nlohmann::json> lines = cv::test::json_lines(r.out);
    ASSERT_GE(lines.size(), 2U) << r.out;
    // Stops before the last line, which is the result and has a schema of its own. Comparing i + 1
    // avoids subtracting from an unsigned size.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        EXPECT_EQ(cv::test::schema_errors("event", lines[i].dump()), "") << lines[i];
    }
    EXPECT_EQ(cv::test::schema_errors("remove_lines_end", lines.back().dump()), "") << lines.back();
    EXPECT_EQ(lines.back()["result"], "removed");
    EXPECT_FALSE(present("/Applications/Bar.app"));
}

// An audit step runs where the Removal Engine is not installed: the dry run says what would go
// and what the removal would need first, and changes nothing.
TEST_F(RemoveMany, ADryRunNeedsNoRemovalEngineAndSaysWhatTheRemovalWouldNeed) {
    // Taking away the job description is enough for the Removal Engine to count as not installed.
    // The assertion also proves that it was there before.
    ASSERT_EQ(::unlink(kJob.c_str()), 0);
    const Streams text = remove("/Applications/Bar.app --dry-run");
    EXPECT_EQ(text.status, 0) << text.out << text.err;
    EXPECT_TRUE(has_line(text.out, "delete\t/Applications/Bar.app")) << text.out;
    EXPECT_TRUE(has_line(text.out, "trash\t/Users/jo/Library/Caches/com.example.bar")) << text.out;
    EXPECT_NE(text.out.find("needs\tThe Removal Engine is not installed"), std::string::npos)
        << text.out;

    const Streams json = remove("--bundle-id com.example.bar --dry-run --json");
    EXPECT_EQ(json.status, 0) << json.out << json.err;
    EXPECT_EQ(cv::test::schema_errors("remove_many", json.out), "") << json.out;
    const auto docs = nlohmann::json::parse(json.out, nullptr, false);
    ASSERT_TRUE(docs.is_array() && docs.size() == 1U) << json.out;
    // Nothing was carried out, so the result is null and not one of the words a real run reports.
    EXPECT_TRUE(docs[0]["result"].is_null());
    ASSERT_EQ(docs[0]["needs"].size(), 1U) << json.out;
    EXPECT_NE(docs[0]["needs"][0].get<std::string>().find("\"clearvane-cli helper install\""),
              std::string::npos);
    EXPECT_TRUE(present("/Applications/Bar.app/Contents/Info.plist"));
    EXPECT_TRUE(present("/Users/jo/Library/Caches/com.example.bar/c"));

    // The removal itself still stops before anything is changed.
    EXPECT_EQ(remove("/Applications/Bar.app").status, 6);
    EXPECT_TRUE(present("/Users/jo/Library/Caches/com.example.bar/c"));
}

} // namespace
