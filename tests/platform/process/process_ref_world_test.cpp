// A reference to a process, as root in the world: a pid handed to another process after the
// referenced one has gone (placed there on purpose, as root in the world may), and what the
// reference tells of the code a process runs.
#include "platform/process/process.h"
#include "platform/process/process_ref.h"
#include "tests/support/as_user.h"
#include "tests/support/wait.h"
#include "tests/support/world.h"

#include <array>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <linux/sched.h>
#include <sched.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

// These tests start real processes, hold a ProcessRef to them and check what it answers once the
// process is gone or runs code that others could change. A process comes from spawn, or from
// spawn_at when it must get one particular pid. Each test waits for the exec to be visible before
// it takes the reference, because a reference taken earlier could describe the test's own image.
// Once the checks have run, end kills and reaps the child, which also frees its pid for reuse.
extern "C" char** environ;

namespace cv::process {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kUser = 501;
constexpr gid_t kGroup = 20;

// The kill alone would leave a zombie that still holds the pid. Only the wait releases it, which
// the pid reuse test needs before it calls spawn_at with the same number.
void end(pid_t pid) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// Starts argv[0], which must be a full path as no PATH search is made, with the test's own rights.
// The extra variables go ahead of the inherited environment, and nothing inherited is dropped. A
// failed start is recorded as a test failure and does not throw.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env = {}) {
    std::vector<std::string> env = extra_env;
    for (char** e = environ; *e != nullptr; ++e) {
        env.emplace_back(*e);
    }
    std::vector<char*> args;
    std::vector<char*> envp;
    for (const auto& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    // Pointers are taken only now that env is complete: an emplace_back that grew the vector would
    // move its strings and leave earlier pointers dangling.
    for (const auto& e : env) {
        envp.push_back(const_cast<char*>(e.c_str()));
    }
    envp.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(::posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), envp.data()), 0);
    return pid;
}

// Starts `argv` as the user at exactly `pid`, which must be free (clone3 with set_tid, which
// root in the world may use); -1 when the kernel refuses.
pid_t spawn_at(pid_t pid, const std::vector<std::string>& argv) {
    // The argument array is built before the clone, so the child has nothing left to allocate
    // between its birth and execve.
    std::vector<char*> args;
    for (const auto& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    // Zeroed, so no sharing flags are set: the child gets its own copy of memory and continues on
    // the copied stack, as after fork.
    clone_args clone{};
    clone.exit_signal = SIGCHLD;
    clone.set_tid = reinterpret_cast<std::uintptr_t>(&pid);
    // set_tid points to an array of pids, one per nested pid namespace. A size of 1 chooses the
    // pid in the innermost namespace only.
    clone.set_tid_size = 1;
    const long child = ::syscall(SYS_clone3, &clone, sizeof clone);
    if (child == 0) {
        // Rights are dropped before the exec, so the new program never runs as root. If either
        // step fails the child exits, and the caller's wait for the program to appear fails.
        if (!cv::test::become_user(kUser, kGroup)) {
            ::_exit(126);
        }
        ::execve(args[0], args.data(), environ);
        ::_exit(127);
    }
    return static_cast<pid_t>(child);
}

// Clock ticks since boot now, on the clock of the processes' start times.
std::uint64_t ticks_now() {
    std::ifstream in("/proc/uptime");
    double seconds = 0;
    in >> seconds;
    // The fraction of a tick is cut off: at 100 ticks a second, an uptime of 12.5 seconds gives
    // 1250.
    return static_cast<std::uint64_t>(seconds * static_cast<double>(::sysconf(_SC_CLK_TCK)));
}

// A file is identified by device and inode, not by name. stat follows links, so this is the
// identity of the final target.
FileId id_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return FileId{st.st_dev, st.st_ino};
}

using ReusedPid = cv::test::WorldTest;

TEST_F(ReusedPid, IsNeverTakenForTheProcessThatWasReferenced) {
    const std::string sleep_program = fs::canonical("/bin/sleep");
    const pid_t pid = spawn({sleep_program, "600"});
    ASSERT_TRUE(cv::test::eventually([&] { return cv::test::runs(pid, sleep_program); }));
    auto ref = ProcessRef::of_pid(pid);
    ASSERT_TRUE(ref.ok()) << ref.error().message;
    const auto started = ref->start_time();
    ASSERT_TRUE(started.ok()) << started.error().message;
    EXPECT_EQ(ref->uid(), 0U);
    // Written by hand, with a bundle path, to stand for a list entry taken while the first sleep
    // was alive. It is used further down, when its pid belongs to tail.
    const RunningApplication listed{pid, 0, *started, sleep_program, "/Applications/A.app"};

    end(pid);
    // The next process starts on a later tick, so that the listed start time alone tells it apart.
    ASSERT_TRUE(cv::test::eventually([&] { return ticks_now() > *started + 1; }));
    const std::string tail_program = fs::canonical("/usr/bin/tail");
    const pid_t other = spawn_at(pid, {tail_program, "-f", "/dev/null"});
    ASSERT_EQ(other, pid) << "cannot place a process at a chosen pid: " << std::strerror(errno);
    ASSERT_TRUE(cv::test::eventually([&] { return cv::test::runs(pid, tail_program); }));

    // The pid now names the user's tail, and a new reference says so...
    auto now = ProcessRef::of_pid(pid);
    ASSERT_TRUE(now.ok()) << now.error().message;
    EXPECT_TRUE(now->is_alive());
    EXPECT_EQ(now->uid(), kUser);
    auto now_exe = now->executable();
    ASSERT_TRUE(now_exe.ok());
    EXPECT_EQ(*now_exe, tail_program);
    auto now_started = now->start_time();
    ASSERT_TRUE(now_started.ok());
    EXPECT_GT(*now_started, *started);

    // ...but the reference to the process that has gone answers nothing of it, however asked.
    const ProcessRef adopted = ProcessRef::adopt(pid, 0, 0, ref->pidfd().duplicate());
    // Both references hold a pidfd for the dead sleep, one from of_pid and one from a duplicate of
    // that descriptor, so both ways of making a reference face the same questions.
    for (const ProcessRef* old : std::array<const ProcessRef*, 2>{&*ref, &adopted}) {
        EXPECT_FALSE(old->is_alive());
        const auto start = old->start_time();
        ASSERT_FALSE(start.ok()) << "took the start time " << *start << " of pid " << pid;
        EXPECT_NE(start.error().message.find("exited"), std::string::npos);
        const auto exe = old->executable();
        EXPECT_FALSE(exe.ok()) << "took the executable " << *exe;
        EXPECT_FALSE(old->executable_id().ok());
        EXPECT_FALSE(old->open_executable().ok());
        EXPECT_FALSE(old->shares_namespaces().ok());
        EXPECT_FALSE(old->runs_only_roots_code(id_of(tail_program)).ok());
        // A real SIGKILL, not signal 0: had it gone by the pid number, tail would die and the wait
        // below would show it.
        EXPECT_FALSE(old->send_signal(SIGKILL).ok());
    }
    // Nor does the listing of the process that has gone stop the new one.
    EXPECT_FALSE(force_terminate(listed).ok());
    int status = 0;
    // With WNOHANG, 0 means the child exists and has not ended. A killed tail would give its pid
    // here instead.
    EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "the process now at the pid was signalled";
    EXPECT_TRUE(now->is_alive());
    end(pid);
}

using CodeOfAProcess = cv::test::WorldTest;

// Each case starts a process, names one file as its own and expects either acceptance or a certain
// refusal. The second and third cases run the same user-owned copy and differ only in the file
// named, which shows that the exemption covers that one file and not whatever program is running.
TEST_F(CodeOfAProcess, OnlyRootsCodeBesidesItsOwnFileIsAccepted) {
    const std::string sleep_program = fs::canonical("/bin/sleep");
    // A copy of the program that the user may change.
    const std::string folder = "/tmp/cv-process-ref";
    fs::create_directories(folder);
    const std::string users_copy = folder + "/sleep";
    // Overwriting lets the test start even if an earlier run stopped before the folder was
    // removed.
    fs::copy_file(sleep_program, users_copy, fs::copy_options::overwrite_existing);
    ASSERT_EQ(::chown(users_copy.c_str(), kUser, kGroup), 0);
    const std::string library = fs::canonical("/usr/lib/x86_64-linux-gnu/libz.so.1");
    struct Case {
        const char* name;
        // Callables, so that each process is started in its own turn and not while the table is
        // being built.
        std::function<pid_t()> start;
        std::string program;
        std::function<FileId()> own;
        const char* refusal; // empty: accepted
    };
    const Case cases[] = {
        {"root's program",
         [&] {
             return spawn({sleep_program, "600"});
         },
         sleep_program, [&] { return id_of(sleep_program); }, ""},
        {"the user's program as its own file",
         [&] {
             return spawn({users_copy, "600"});
         },
         users_copy, [&] { return id_of(users_copy); }, ""},
        {"the user's program as any other file",
         [&] {
             return spawn({users_copy, "600"});
         },
         users_copy, [&] { return id_of(sleep_program); },
         "runs code from a file others can change: /tmp/cv-process-ref/sleep"},
        {"a preloaded library",
         [&] {
             // The library is a system one, so the refusal has to come from the variable being set
             // and not from who owns the file.
             return spawn({sleep_program, "600"}, {"LD_PRELOAD=" + library});
         },
         sleep_program, [&] { return id_of(sleep_program); }, "environment sets LD_PRELOAD"},
        {"a library path",
         [&] {
             return spawn({sleep_program, "600"}, {"LD_LIBRARY_PATH=" + folder});
         },
         sleep_program, [&] { return id_of(sleep_program); }, "environment sets LD_LIBRARY_PATH"},
        {"traced",
         [&] {
             const pid_t pid = spawn({sleep_program, "600"});
             // PTRACE_SEIZE attaches without stopping the process, so it can still reach its
             // sleep. The test itself is the tracer, and its pid varies, which is why the expected
             // text stops before the number.
             EXPECT_EQ(::ptrace(PTRACE_SEIZE, pid, nullptr, nullptr), 0);
             return pid;
         },
         sleep_program, [&] { return id_of(sleep_program); }, "traced by process "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const pid_t pid = c.start();
        ASSERT_TRUE(cv::test::eventually([&] { return cv::test::sleeps_in(pid, c.program); }));
        auto ref = ProcessRef::of_pid(pid);
        ASSERT_TRUE(ref.ok()) << ref.error().message;
        const Status verdict = ref->runs_only_roots_code(c.own());
        if (std::string(c.refusal).empty()) {
            EXPECT_TRUE(verdict.ok()) << verdict.error().message;
        } else {
            ASSERT_FALSE(verdict.ok());
            EXPECT_NE(verdict.error().message.find(c.refusal), std::string::npos)
                << verdict.error().message;
        }
        // Holds for refused cases too: neither a variable, a tracer nor a file's owner moves a
        // process to another namespace.
        EXPECT_TRUE(ref->shares_namespaces().ok());
        end(pid);
    }
    fs::remove_all(folder);
}

TEST_F(CodeOfAProcess, ANamespaceOfItsOwnIsNamed) {
    const std::string sleep_program = fs::canonical("/bin/sleep");
    const pid_t pid = spawn({fs::canonical("/usr/bin/unshare"), "--user", sleep_program, "600"});
    // unshare enters the new user namespace first and then execs sleep under the same pid. Seeing
    // sleep there therefore means the namespace has already changed; asking sooner could find the
    // old one.
    ASSERT_TRUE(cv::test::eventually([&] { return cv::test::runs(pid, sleep_program); }));
    auto ref = ProcessRef::of_pid(pid);
    ASSERT_TRUE(ref.ok()) << ref.error().message;
    const Status verdict = ref->shares_namespaces();
    ASSERT_FALSE(verdict.ok());
    EXPECT_EQ(verdict.error().message, "runs in another user namespace");
    end(pid);
}

} // namespace
} // namespace cv::process
