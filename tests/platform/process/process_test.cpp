// Child processes and the running-applications list, with real fake applications: copies of
// /bin/sleep placed at Foo.app/Contents/MacOS/Foo.
#include "platform/process/process.h"
#include "tests/support/world.h"

#include <csignal>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

extern "C" char** environ;

// Returns -1 when the program cannot be started. The argument is the sleep time in seconds, long
// enough to outlast the checks, so a child normally ends by being killed.
pid_t start(const std::string& program, const std::string& arg = "60") {
    pid_t pid = 0;
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(arg.c_str()),
                               nullptr};
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    return pid;
}

// The signal that ended the child, 0 when it exited.
int reap(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by SIGKILL gives 9, while one that slept to its end gives 0, so callers can
    // tell a kill from a normal exit.
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

// Builds the bundle and returns the full path of its program: "/Users/jo/Bar.app" with "Bar" gives
// "/Users/jo/Bar.app/Contents/MacOS/Bar". That path is what start launches and what the list
// should report as the executable.
std::string fake_app(const std::string& bundle, const std::string& exe) {
    cv::test::BundleSpec bundle_spec;
    bundle_spec.strings = {{"CFBundleName", exe}};
    bundle_spec.executable = cv::test::ExecutableSpec{exe, "/bin/sleep", ""};
    EXPECT_TRUE(cv::test::make_bundle(bundle, bundle_spec).ok());
    return bundle + "/Contents/MacOS/" + exe;
}

// Keeps the order of the list, so a result can be compared with the order of starting. The bundle
// path must match exactly.
std::vector<pid_t> pids_in(const std::string& bundle) {
    std::vector<pid_t> out;
    for (const auto& app : cv::process::running_applications()) {
        if (app.bundle_path == bundle) {
            out.push_back(app.pid);
        }
    }
    return out;
}

using RunProgram = cv::test::WorldTest;

TEST_F(RunProgram, PassesEachArgumentAsItIsAndReportsStatusAndOutput) {
    // printf repeats its format for each remaining argument, so every argument shows up in its own
    // brackets. A shell on the way would have split the first at the semicolon and expanded $HOME.
    const auto out =
        cv::process::run({"/usr/bin/printf", "[%s]", "two words; echo no shell", "$HOME"}, true);
    ASSERT_TRUE(out.ok()) << out.error().message;
    EXPECT_EQ(out->exit_status, 0);
    EXPECT_EQ(out->standard_output, "[two words; echo no shell][$HOME]");

    // A program that ran and failed is still an ok result, with the failure in exit_status. Errors
    // are kept for programs that could not be run, as in the three calls below: a missing file, a
    // relative path and an empty argument list.
    const auto failed = cv::process::run({"/bin/sh", "-c", "exit 7"});
    ASSERT_TRUE(failed.ok());
    EXPECT_EQ(failed->exit_status, 7);

    EXPECT_FALSE(cv::process::run({"/no/such/program"}).ok());
    EXPECT_FALSE(cv::process::run({"relative/program"}).ok());
    EXPECT_FALSE(cv::process::run({}).ok());
}

using RunningApplications = cv::test::WorldTest;

TEST_F(RunningApplications, ListsBundleProcessesInStartOrderAndNothingElse) {
    const std::string foo = fake_app("/Users/jo/Applications/Foo.app", "Foo");
    const std::string bar = fake_app("/Users/jo/Bar.app", "Bar");
    // Foo is started on both sides of Bar, so a list grouped by bundle or sorted by name would
    // fail the order check.
    const pid_t first = start(foo);
    const pid_t second = start(bar);
    const pid_t third = start(foo);
    const pid_t plain = start("/bin/sleep"); // not inside a bundle: never listed
    ASSERT_GT(first, 0);
    ASSERT_GT(plain, 0);
    const std::string sleep_program = std::filesystem::canonical("/bin/sleep");
    // The list is read only once all four have exec'd. Until then a child could still show the
    // test's program and be missing from its bundle.
    ASSERT_TRUE(cv::test::eventually([&] {
        return cv::test::runs(first, foo) && cv::test::runs(second, bar) &&
               cv::test::runs(third, foo) && cv::test::runs(plain, sleep_program);
    }));

    std::vector<pid_t> order;
    for (const auto& app : cv::process::running_applications()) {
        EXPECT_NE(app.pid, plain);
        // Other applications may be running in the world, so only the pids started here are
        // compared.
        if (app.pid == first || app.pid == second || app.pid == third) {
            order.push_back(app.pid);
            EXPECT_EQ(app.uid, getuid());
        }
        if (app.pid == second) {
            EXPECT_EQ(app.bundle_path, "/Users/jo/Bar.app");
            EXPECT_EQ(app.executable, bar);
        }
    }
    EXPECT_EQ(order, (std::vector<pid_t>{first, second, third}));
    EXPECT_EQ(pids_in("/Users/jo/Applications/Foo.app"), (std::vector<pid_t>{first, third}));

    for (const pid_t pid : {first, second, third, plain}) {
        kill(pid, SIGKILL);
        reap(pid);
    }
}

using ForceTerminate = cv::test::WorldTest;

TEST_F(ForceTerminate, KillsTheListedProcessAndRefusesOneThatIsGone) {
    const std::string foo = fake_app("/Users/jo/Foo.app", "Foo");
    const pid_t pid = start(foo);
    ASSERT_TRUE(cv::test::eventually([&] { return cv::test::runs(pid, foo); }));
    std::vector<cv::process::RunningApplication> apps;
    for (auto& app : cv::process::running_applications()) {
        if (app.bundle_path == "/Users/jo/Foo.app") {
            apps.push_back(app);
        }
    }
    // Exactly one entry must match, so that the kill below is known to go to the process started
    // here.
    ASSERT_EQ(apps.size(), 1u);
    ASSERT_EQ(apps[0].pid, pid);
    EXPECT_TRUE(cv::process::force_terminate(apps[0]).ok());
    // The signal shows that force_terminate ended the process. Reaping also removes the zombie, so
    // the checks that follow deal with a pid that is really gone.
    EXPECT_EQ(reap(pid), SIGKILL);
    // A killed (and reaped) process is no longer listed, and its old entry kills nothing.
    EXPECT_TRUE(pids_in("/Users/jo/Foo.app").empty());
    EXPECT_FALSE(cv::process::force_terminate(apps[0]).ok());
}

TEST_F(RunningApplications, ShowsOnlyTheCallersOwnProcessesButRootSeesEveryone) {
    // start-root-app left root's /Applications/Root.app running before the test began.
    const auto root_apps = pids_in("/Applications/Root.app");
    // The expected result depends on who runs the test: as root the one process of that bundle is
    // listed, as another user none is.
    if (getuid() == 0) {
        EXPECT_EQ(root_apps.size(), 1u);
    } else {
        EXPECT_TRUE(root_apps.empty());
    }
}

} // namespace
