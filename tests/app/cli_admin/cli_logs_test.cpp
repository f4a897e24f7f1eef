// clearvane-cli in a management script's log: results on standard output, errors and refusals
// on standard error, -q and -v, the --log file, and the statuses around them.
#include "tests/app/cli_admin/cli_streams.h"
#include "tests/support/world_helpers.h"

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using cv::test::Streams;

// The stream helper sends standard error through one fixed temporary file, reads it back and
// unlinks it, so two runs must not overlap.
Streams run(const std::string& args) {
    return cv::test::run_cli_streams(args);
}

using cv::test::present;
using cv::test::touch;

const std::string kCli = "/Applications/Clearvane.app/Contents/MacOS/clearvane-cli";
// The helper's launchd job, which the missing helper test unlinks.
const std::string kJob = std::string("/Library/LaunchDaemons/") + HELPER_LABEL + ".plist";

// A file that cannot be opened gives an empty string and no error, so callers compare with text
// they expect to find.
std::string read(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// No test here gets Foo.app removed, so its Info.plist still being present afterwards shows that a
// refused command stopped before touching the disk.
class CliLogs : public cv::test::WorldTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(cv::test::make_app("/Applications/Foo.app", "Foo", "com.example.foo").ok());
    }
};

TEST_F(CliLogs, JsonWithJsonLinesIsAUsageErrorForEveryCommandAndChangesNothing) {
    // The list includes commands that would delete things with --yes, so a conflict noticed only
    // after the work had begun would show on the disk.
    for (const char* command :
         {"list", "analyse /Applications/Foo.app", "leftovers /Applications/Foo.app", "orphans",
          "orphans --remove --yes", "remove /Applications/Foo.app --yes --all-users"}) {
        SCOPED_TRACE(command);
        // Both orders are tried so that neither option can win merely by coming last.
        for (const char* forms : {"--json --json-lines", "--json-lines --json"}) {
            const Streams r = run(std::string(command) + " " + forms);
            EXPECT_EQ(r.status, 2) << r.err;
            EXPECT_EQ(r.out, "");
            EXPECT_NE(r.err.find("--json and --json-lines exclude each other"), std::string::npos)
                << r.err;
        }
    }
    EXPECT_TRUE(present("/Applications/Foo.app/Contents/Info.plist"));
}

TEST_F(CliLogs, ResultsGoToStandardOutputErrorsToStandardErrorAndQuietKeepsOnlyErrors) {
    struct Case {
        const char* args;
        int status;
        bool has_out;
        const char* err; // what standard error holds; "" for nothing at all
    };
    // The pairs with and without -q show that quiet drops standard output, JSON included, but
    // changes neither the status nor the error. A missing application prints no result at all,
    // while a refused one prints its result on standard output and its reason on standard error,
    // so only the Chess.app pair differs in has_out.
    const Case cases[] = {
        {"list", 0, true, ""},
        {"list -q", 0, false, ""},
        {"list --quiet --json", 0, false, ""},
        {"list -v", 0, true, "clearvane-cli: status 0: done"},
        {"remove /Applications/Gone.app --yes --all-users", 10, false, "Gone.app"},
        {"remove /Applications/Gone.app --yes --all-users -q", 10, false, "Gone.app"},
        {"remove /System/Applications/Chess.app --yes --all-users", 3, true, "part of macOS"},
        {"remove /System/Applications/Chess.app --yes --all-users -q", 3, false, "part of macOS"},
        {"list -q -v", 2, false, "-q and -v exclude each other"},
    };
    // The bundle has to exist, or the removal could end as Gone.app's does, with 10, instead of
    // reaching the refusal with 3.
    ASSERT_TRUE(
        cv::test::make_app("/System/Applications/Chess.app", "Chess", "com.apple.Chess").ok());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Streams r = run(c.args);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_EQ(!r.out.empty(), c.has_out) << r.out;
        // An empty text is found in every string, so silence needs an exact comparison.
        if (std::string(c.err).empty()) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        }
    }
    EXPECT_TRUE(present("/System/Applications/Chess.app/Contents/Info.plist"));
}

TEST_F(CliLogs, EachRunAppendsOneStampedLineToTheLogWhichIsCreatedForItsOwnerAlone) {
    const std::string log = "/private/var/log/clearvane-admin.log";
    ::unlink(log.c_str());
    ::umask(0);
    // The log was unlinked and the umask cleared first, so this run creates the file and no mode
    // bits are masked off: the 0600 below can only be what the command line itself asked for.
    EXPECT_EQ(run("list --log " + log).status, 0);
    struct stat st {};
    // lstat looks at the entry itself, so a link's target cannot stand in for the log.
    ASSERT_EQ(::lstat(log.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600U);
    ::umask(022);
    EXPECT_EQ(run("remove /Applications/Gone.app --yes --all-users --log " + log).status, 10);
    EXPECT_EQ(run("--log " + log + " -q list").status, 0) << "before the command as well";
    EXPECT_EQ(run("list -q --log " + log + " --search Foo").status, 0);

    const std::string lines = read(log);
    // regex_match has to consume the whole text, so there are exactly four lines, in the order of
    // the runs. The log option, its path and -q are left out of what is recorded: "list -q --log
    // FILE --search Foo" becomes "list --search Foo". Later stamps are checked only as 20
    // characters, the length of the form spelled out in the first line.
    const std::regex expected(
        "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z clearvane-cli uid=0 list -> "
        "status 0\n"
        "[0-9TZ:-]{20} clearvane-cli uid=0 remove /Applications/Gone.app --yes --all-users -> "
        "status 10\n"
        "[0-9TZ:-]{20} clearvane-cli uid=0 list -> status 0\n"
        "[0-9TZ:-]{20} clearvane-cli uid=0 list --search Foo -> status 0\n");
    EXPECT_TRUE(std::regex_match(lines, expected)) << lines;

    // What was there stays: lines are only added.
    ASSERT_TRUE(cv::test::write_file(log, "earlier\n", 0644).ok());
    EXPECT_EQ(run("list --log " + log).status, 0);
    // rfind from position 0 can match only at the very start, so this fails if the old line was
    // overwritten or moved.
    EXPECT_EQ(read(log).rfind("earlier\n", 0), 0U) << read(log);
    EXPECT_NE(read(log).find(" list -> status 0\n"), std::string::npos);
}

TEST_F(CliLogs, RootWritesNoLogThroughALinkOrIntoAPipeAndThenDoesNothing) {
    // Root's file, and a link to it that the user planted where a script's log goes.
    const std::string target = "/private/var/root/precious";
    ASSERT_TRUE(cv::test::write_file(target, "keep\n", 0600).ok());
    ASSERT_EQ(::symlink(target.c_str(), "/Users/Shared/cv.log"), 0);
    // Following this link would create a new file in root's home, which the last check looks for.
    ASSERT_EQ(::symlink("/private/var/root/new-file", "/Users/Shared/dangling.log"), 0);
    // Opening a pipe for writing normally blocks until a reader comes, and none does here, so a
    // plain open would hang the run.
    ASSERT_EQ(::mkfifo("/Users/Shared/pipe.log", 0666), 0);
    ASSERT_EQ(::mkdir("/Users/Shared/folder.log", 0777), 0);
    for (const char* log : {"/Users/Shared/cv.log", "/Users/Shared/dangling.log",
                            "/Users/Shared/pipe.log", "/Users/Shared/folder.log"}) {
        SCOPED_TRACE(log);
        // The removal is otherwise valid, so status 1 with Foo.app still present shows that the
        // log is opened before any work starts.
        const Streams r =
            run("remove /Applications/Foo.app --yes --all-users --log " + std::string(log));
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("cannot open the log file"), std::string::npos) << r.err;
        EXPECT_TRUE(present("/Applications/Foo.app/Contents/Info.plist"));
    }
    EXPECT_EQ(read(target), "keep\n");
    EXPECT_FALSE(present("/private/var/root/new-file"));
}

TEST_F(CliLogs, AMissingHelperIsARefusalThatNamesTheCommandToInstallIt) {
    // A leftover in a home shows that the sweep, too, does not begin without the helper.
    touch("/Users/jo/Library/Caches/com.example.foo/c");
    ASSERT_EQ(::unlink(kJob.c_str()), 0);
    const Streams r = run("remove /Applications/Foo.app --yes --all-users");
    EXPECT_EQ(r.status, 6) << r.out << r.err;
    EXPECT_NE(r.out.find("result\thelper-missing\n"), std::string::npos) << r.out;
    // The result word goes to standard output for scripts to parse, and the same word leads the
    // explanation on standard error.
    EXPECT_NE(r.err.find("helper-missing: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\"clearvane-cli helper install\""), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Settings button"), std::string::npos) << r.out;
    EXPECT_TRUE(present("/Applications/Foo.app/Contents/Info.plist"));
    EXPECT_TRUE(present("/Users/jo/Library/Caches/com.example.foo/c"));
}

} // namespace
