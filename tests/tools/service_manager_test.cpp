// The service manager and launchctl in the sandbox world, as root, with a fake job.
#include "platform/plist/plist.h"
#include "platform/xpc/xpc.h"
#include "tests/support/read_file.h"
#include "tests/support/wait.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

// POSIX leaves this declaration to the program. Children get the test's own environment through
// it.
extern char** environ;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// With `errors`, the child's standard error goes to that file.
pid_t spawn(std::vector<std::string> argv, const std::string& errors = "") {
    // The pointers lead into the strings of argv, which is taken by value so they can be char*
    // without const, and which must not change until posix_spawn has returned.
    std::vector<char*> args;
    for (auto& a : argv) {
        args.push_back(a.data());
    }
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    // O_APPEND keeps the lines of earlier cases' managers in the file, so a reader has to look for
    // new lines, not just for a line.
    if (!errors.empty()) {
        ::posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(),
                                           O_WRONLY | O_CREAT | O_APPEND, 0644);
    }
    pid_t pid = 0;
    // posix_spawn does not search PATH, so the first argument must be the path of the program.
    EXPECT_EQ(::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ), 0);
    ::posix_spawn_file_actions_destroy(&actions);
    return pid;
}

using cv::test::read_file;

// The manager's log: one line per start, exit (once reaped) and load.
const std::string kManagerLog = "/tmp/cv-service-manager.log";

// Matches do not overlap: "aa" is counted twice in "aaaa". The needle must not be empty, since the
// search moves on by its length.
std::size_t count(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos;
         at = text.find(needle, at + needle.size())) {
        ++n;
    }
    return n;
}

// Waits for the child to end and gives its exit code. -1, outside the 0 to 255 of exit codes,
// stands for a child ended by a signal.
int run(std::vector<std::string> argv) {
    int status = 0;
    ::waitpid(spawn(std::move(argv)), &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ServiceManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An empty job folder: each case loads its own jobs through launchctl.
        fs::create_directories(jobs_);
        fs::remove("/private/var/run/cv-launchd.sock"); // left by the previous case's manager
        manager_ = spawn({CV_SERVICE_MANAGER, "--jobs", jobs_}, kManagerLog);
        // The socket's appearance is the sign that the manager is up. With an old file still in
        // place this wait would end at once, before the new manager listens.
        ASSERT_TRUE(
            cv::test::eventually([] { return fs::exists("/private/var/run/cv-launchd.sock"); }));
    }
    // SIGKILL cannot be handled, so the manager removes nothing on its way out and its socket file
    // stays for the next SetUp to delete. waitpid then reaps it.
    void TearDown() override {
        ::kill(manager_, SIGKILL);
        ::waitpid(manager_, nullptr, 0);
    }

    // The label serves three times: as the job's name, as the fake job's argument and as the
    // service's name. That is why the helpers below can reach the job by its label alone.
    std::string write_job(const std::string& label, bool keep_alive) {
        cv::plist::Dict job{{"Label", label},
                            {"ProgramArguments", cv::plist::Array{CV_FAKE_JOB, label}},
                            {"MachServices", cv::plist::Dict{{label, true}}}};
        // SuccessfulExit false asks for a restart only after an exit code other than 0. Without
        // the key the job waits for a connection.
        if (keep_alive) {
            job["KeepAlive"] = cv::plist::Dict{{"SuccessfulExit", false}};
        }
        std::string path = "/Library/LaunchDaemons/" + label + ".plist";
        fs::create_directories("/Library/LaunchDaemons");
        EXPECT_TRUE(cv::plist::write_file(path, job).ok());
        return path;
    }

    // The pid of the job behind the service, asked over the handed-over socket.
    static std::string job_pid(const std::string& label) {
        // Connecting is enough to start a loaded job that is stopped, so asking for the pid can
        // itself create the process. Failures come back as words, which running() takes for no
        // process.
        auto c = cv::xpc::Connection::to_service(label, cv::xpc::kPrivileged);
        if (!c) {
            return "unreachable";
        }
        auto r = c->call("pid:", "", 5s);
        return r ? *r : "no reply";
    }

    static void make_exit(const std::string& label, int code) {
        auto c = cv::xpc::Connection::to_service(label, cv::xpc::kPrivileged);
        ASSERT_TRUE(c.ok());
        const std::string exited = label + " exited ";
        const std::size_t before = count(read_file(kManagerLog), exited);
        auto r = c->call("exit:", std::to_string(code), 5s);
        ASSERT_TRUE(r.ok());
        // Reaped: from here on the manager has decided whether to restart it.
        ASSERT_TRUE(
            cv::test::eventually([&] { return count(read_file(kManagerLog), exited) > before; }));
    }

    // Takes text so that job_pid's result fits directly: "unreachable" has no folder in /proc and
    // gives false.
    static bool running(const std::string& pid) {
        return fs::exists("/proc/" + pid) &&
               !fs::is_empty("/proc/" + pid + "/fd"); // a zombie has no descriptors
    }

    pid_t manager_ = 0;
    std::string jobs_ = "/tmp/no-jobs";
};

TEST_F(ServiceManagerTest, StartsOnDemandAndHandsOverTheSocket) {
    const std::string label = "com.example.ondemand";
    std::string path = write_job(label, false);
    ASSERT_EQ(run({CV_LAUNCHCTL, "load", "-w", path}), 0);
    EXPECT_NE(run({CV_LAUNCHCTL, "load", path}), 0) << "a second load is refused";
    std::string pid = job_pid(label);
    ASSERT_TRUE(running(pid)) << pid;
    // The same pid twice shows that the second connection reached the first process and started no
    // other.
    EXPECT_EQ(job_pid(label), pid) << "a running job keeps serving";

    // Exit 0 without KeepAlive: stopped, and started again by the next connection.
    make_exit(label, 0);
    // No polling is needed, because make_exit returns only after the exit has been logged.
    EXPECT_FALSE(running(pid));
    std::string again = job_pid(label);
    EXPECT_TRUE(running(again));
    EXPECT_NE(again, pid);
}

TEST_F(ServiceManagerTest, RestartsAfterFailureOnlyWithKeepAlive) {
    const std::string label = "com.example.keepalive";
    std::string path = write_job(label, true);
    ASSERT_EQ(run({CV_LAUNCHCTL, "load", path}), 0);
    std::string first = job_pid(label);
    ASSERT_TRUE(running(first));

    make_exit(label, 1);
    // Restarted without any connection, after the throttle: read its pid from the process table.
    const auto restarted = [&] {
        // job_pid would not do here: its connection would start a stopped job and hide a missing
        // restart.
        for (const auto& e : fs::directory_iterator("/proc")) {
            std::string name = e.path().filename();
            // The digit test has to come before stoi, which throws on names such as "self". The
            // first pid is left out so that only a new process counts.
            if (name != first && std::isdigit(static_cast<unsigned char>(name[0])) &&
                cv::test::runs(std::stoi(name), CV_FAKE_JOB) && running(name)) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(cv::test::eventually(restarted));
    std::string second = job_pid(label);
    EXPECT_NE(second, first);

    // The same job now ends with code 0, the other side of the SuccessfulExit condition.
    make_exit(label, 0);
    EXPECT_FALSE(running(second)) << "exit 0 leaves it stopped";
}

TEST_F(ServiceManagerTest, UnloadStopsTheJobAndRemovesItsSocket) {
    const std::string label = "com.example.unload";
    std::string path = write_job(label, false);
    ASSERT_EQ(run({CV_LAUNCHCTL, "load", path}), 0);
    std::string pid = job_pid(label);
    ASSERT_TRUE(running(pid));
    // A description that is gone names no job: nothing is unloaded, as with launchctl.
    const std::string saved = path + ".saved";
    // Moved aside and not deleted, so the same description can be put back for the unload that has
    // to work.
    fs::rename(path, saved);
    EXPECT_NE(run({CV_LAUNCHCTL, "unload", path}), 0);
    EXPECT_TRUE(running(pid));
    fs::rename(saved, path);
    EXPECT_EQ(run({CV_LAUNCHCTL, "unload", path}), 0);
    // Checked without waiting: the job must be gone by the time launchctl returns.
    EXPECT_FALSE(running(pid));
    EXPECT_FALSE(fs::exists(*cv::xpc::socket_path(label)));
    EXPECT_NE(run({CV_LAUNCHCTL, "unload", path}), 0) << "nothing left to unload";
    EXPECT_NE(run({CV_LAUNCHCTL, "load", "/Library/LaunchDaemons/missing.plist"}), 0);
}

} // namespace

namespace {

TEST_F(ServiceManagerTest, UnloadWithWDisablesTheLabelUntilLoadWithW) {
    const std::string label = "com.example.disabled";
    std::string path = write_job(label, false);
    ASSERT_EQ(run({CV_LAUNCHCTL, "load", path}), 0);
    std::string pid = job_pid(label);
    ASSERT_TRUE(running(pid));
    ASSERT_EQ(run({CV_LAUNCHCTL, "unload", "-w", path}), 0);
    EXPECT_FALSE(running(pid));
    EXPECT_NE(run({CV_LAUNCHCTL, "load", path}), 0) << "a disabled job is not loaded";
    // With the label disabled even a connection does not start the job, unlike a loaded job that
    // is merely stopped.
    EXPECT_EQ(job_pid(label), "unreachable");
    // The same file that a plain load has just refused is accepted with -w, which lifts the
    // disabling.
    EXPECT_EQ(run({CV_LAUNCHCTL, "load", "-w", path}), 0);
    EXPECT_TRUE(running(job_pid(label)));
    // Enabled for good: a plain load after an unload works again.
    ASSERT_EQ(run({CV_LAUNCHCTL, "unload", path}), 0);
    EXPECT_EQ(run({CV_LAUNCHCTL, "load", path}), 0);
}

} // namespace
