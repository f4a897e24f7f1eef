// A reference to a process, on this process and its own children: what it answers while the
// process lives, and that it answers nothing once the process has gone. The readers of /proc
// text it rests on, with the odd command names a process may give itself.
#include "platform/process/proc_read.h"
#include "platform/process/process_ref.h"
#include "tests/support/read_file.h"
#include "tests/support/wait.h"

#include <array>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

// Checks a process reference that rests on a pidfd, and the two parsers of /proc text, by
// comparing their answers with values obtained another way. The parser tests feed in fixed
// strings. The reference tests start a sleeping child, or use the test process itself, and compare
// against stat, fstat, the id calls and a separate reading of the start time. Order matters in
// them: a reference is taken while the child is alive, and only killing and reaping the child
// turns its answers into failures.
extern "C" char** environ;

namespace cv::process {
namespace {

// A child that waits until it is killed.
class Child {
public:
    // EXPECT is used because the ASSERT macros return from the function, which a constructor does
    // not allow. posix_spawn returns the error number itself, so 0 is the success value.
    Child() {
        // The list must end in a null pointer. The casts are needed because posix_spawn takes
        // pointers to non-const char, though it does not write to the strings.
        std::array<char*, 3> argv{const_cast<char*>("/bin/sleep"), const_cast<char*>("600"),
                                  nullptr};
        EXPECT_EQ(::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    }
    ~Child() { end(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    // Kills and reaps it: from then on its pid is free for another process.
    void end() {
        // A test may call end() before the destructor does. Without this check the second call
        // would run kill(-1, SIGKILL), which signals every process this user may signal.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
};

// Field 22 of /proc/PID/stat, read here on its own.
std::uint64_t start_time_read_here(pid_t pid) {
    const std::string text = cv::test::read_file("/proc/" + std::to_string(pid) + "/stat");
    // Skipping the last parenthesis and the blank after it leaves the state, field 3, as the first
    // token. The loop then discards fields 3 to 21, so the next read yields field 22.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    for (int i = 3; i < 22; ++i) {
        fields >> field;
    }
    std::uint64_t start = 0;
    fields >> start;
    return start;
}

// Device and inode together identify a file whatever path led to it. stat follows symbolic links,
// so the id is that of the target.
FileId id_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return FileId{st.st_dev, st.st_ino};
}

TEST(ProcStat, CountsFieldsFromTheLastParenthesisWhateverTheCommandName) {
    // Fields 4 to 21 are "1 2 ... 18"; the start time follows them.
    std::string middle;
    for (int i = 1; i <= 18; ++i) {
        middle += " " + std::to_string(i);
    }
    struct Case {
        const char* name;
        std::string text;
        std::optional<char> state;
        std::uint64_t start_time;
    };
    // An empty state means the text must be refused, and the start time given beside it is then
    // not compared. In the faked name, counting from the first parenthesis would give state R and
    // start time 5; counting from the last gives S and 9.
    const Case cases[] = {
        {"plain", "42 (sleep) S" + middle + " 123456 0 0\n", 'S', 123456},
        {"blanks and parentheses in the name", "42 (a) S 1 (b) ) Z" + middle + " 77 0\n", 'Z', 77},
        {"a name that fakes a start time", "42 (x) R" + middle + " 5 0) S" + middle + " 9 0\n", 'S',
         9},
        {"the start time last, no newline", "42 (x) S" + middle + " 31", 'S', 31},
        {"too few fields", "42 (x) S 1 2 3\n", std::nullopt, 0},
        {"no command name", "42 x S" + middle + " 5\n", std::nullopt, 0},
        {"a start time that is no number", "42 (x) S" + middle + " 5x 0\n", std::nullopt, 0},
        {"a state of two letters", "42 (x) SS" + middle + " 5 0\n", std::nullopt, 0},
    };
    for (const Case& c : cases) {
        const auto stat = proc::parse_stat(c.text);
        // Stopping here on a mismatch keeps the dereference of the expected state below valid: if
        // the parser returned a value, the case has one too.
        ASSERT_EQ(stat.has_value(), c.state.has_value()) << c.name;
        if (stat) {
            EXPECT_EQ(stat->state, *c.state) << c.name;
            EXPECT_EQ(stat->start_time, c.start_time) << c.name;
        }
    }
}

TEST(ProcStatus, TakesTheRealUserAndGroupAndTheTracerFromTheirOwnLines) {
    // The name itself contains a tab and "Uid: 7", so a search that is not tied to the start of a
    // line would find the wrong user. The real id comes first on its line, hence 501 and not the 0
    // that follows.
    const auto status =
        proc::parse_status("Name:\tUid: 7\nUid:\t501\t0\t0\t0\nGid:\t20\t0\t0\t0\nTracerPid:\t0\n");
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->uid, 501U);
    EXPECT_EQ(status->gid, 20U);
    EXPECT_EQ(status->tracer, 0);
    // The lines come in another order here, and the group line holds a single number; both must
    // still parse.
    const auto traced = proc::parse_status("TracerPid:\t314\nUid:\t0\t0\t0\t0\nGid:\t0\n");
    ASSERT_TRUE(traced.has_value());
    EXPECT_EQ(traced->tracer, 314);
    EXPECT_FALSE(proc::parse_status("Uid:\t501\nGid:\t20\n").has_value()) << "no tracer line";
    EXPECT_FALSE(proc::parse_status("Uid:\tx\nGid:\t20\nTracerPid:\t0\n").has_value());
}

TEST(ProcessRef, AnswersForAProcessThatLives) {
    Child child;
    // /bin or sleep may be a symbolic link, while the kernel reports the resolved path, so the
    // expected path is resolved too.
    const std::string sleep_program = std::filesystem::canonical("/bin/sleep");
    // The path and file id checks below hold only once the child is running the sleep program.
    ASSERT_TRUE(cv::test::eventually([&] { return cv::test::runs(child.pid(), sleep_program); }));
    auto ref = ProcessRef::of_pid(child.pid());
    ASSERT_TRUE(ref.ok()) << ref.error().message;
    EXPECT_TRUE(ref->has_handle());
    EXPECT_TRUE(ref->is_alive());
    EXPECT_EQ(ref->pid(), child.pid());
    EXPECT_EQ(ref->uid(), ::getuid());
    EXPECT_EQ(ref->gid(), ::getgid());
    auto start = ref->start_time();
    ASSERT_TRUE(start.ok()) << start.error().message;
    EXPECT_EQ(*start, start_time_read_here(child.pid()));
    auto exe = ref->executable();
    ASSERT_TRUE(exe.ok()) << exe.error().message;
    EXPECT_EQ(*exe, sleep_program);
    auto id = ref->executable_id();
    ASSERT_TRUE(id.ok());
    EXPECT_EQ(*id, id_of(sleep_program));
    auto opened = ref->open_executable();
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    EXPECT_EQ(opened->path, sleep_program);
    EXPECT_EQ(opened->id, *id);
    struct stat st {};
    // Asking the descriptor, not the path, shows that the file actually opened is the one the id
    // names.
    ASSERT_EQ(::fstat(opened->fd.get(), &st), 0);
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ((FileId{st.st_dev, st.st_ino}), *id);
    EXPECT_TRUE(ref->shares_namespaces().ok());

    // A second reference lives on its own descriptor.
    ProcessRef copy = ref->duplicate();
    ASSERT_TRUE(copy.has_handle());
    EXPECT_NE(copy.pidfd().get(), ref->pidfd().get());
    *ref = ProcessRef();
    // The original has just been replaced by an empty reference, so this fails if both shared one
    // descriptor.
    EXPECT_TRUE(copy.is_alive());

    ASSERT_TRUE(copy.send_signal(SIGKILL).ok());
    int status = 0;
    // The test reaps the child itself to get its exit status, which shows that the signal sent
    // through the duplicate reached this child.
    ASSERT_EQ(::waitpid(child.pid(), &status, 0), child.pid());
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

TEST(ProcessRef, AnswersNothingOnceItsProcessHasGone) {
    Child child;
    auto ref = ProcessRef::of_pid(child.pid());
    ASSERT_TRUE(ref.ok()) << ref.error().message;
    ASSERT_TRUE(ref->is_alive());
    child.end();
    // The descriptor stays open after the process is gone, so having a handle says nothing about
    // being alive.
    EXPECT_TRUE(ref->has_handle());
    EXPECT_FALSE(ref->is_alive());
    const auto start = ref->start_time();
    ASSERT_FALSE(start.ok());
    EXPECT_NE(start.error().message.find("exited"), std::string::npos) << start.error().message;
    EXPECT_FALSE(ref->executable().ok());
    EXPECT_FALSE(ref->executable_id().ok());
    EXPECT_FALSE(ref->open_executable().ok());
    EXPECT_FALSE(ref->shares_namespaces().ok());
    EXPECT_FALSE(ref->runs_only_roots_code(FileId{}).ok());
    // Signal 0 delivers nothing and only checks that the target can be signalled, so the refusal
    // here is about the process being gone.
    EXPECT_FALSE(ref->send_signal(0).ok());
}

TEST(ProcessRef, WithoutAHandleAnswersNothingEvenForALivingPid) {
    // A reference never falls back to the bare pid, here this very process.
    const ProcessRef refs[] = {ProcessRef(),
                               ProcessRef::adopt(::getpid(), ::getuid(), ::getgid(), UniqueFd())};
    // The first reference was given nothing; the second has a living pid and its true ids but an
    // empty descriptor. Both must refuse alike.
    for (const ProcessRef& ref : refs) {
        EXPECT_FALSE(ref.has_handle());
        EXPECT_FALSE(ref.is_alive());
        EXPECT_FALSE(ref.start_time().ok());
        EXPECT_FALSE(ref.executable().ok());
        EXPECT_FALSE(ref.executable_id().ok());
        EXPECT_FALSE(ref.open_executable().ok());
        EXPECT_FALSE(ref.shares_namespaces().ok());
        EXPECT_FALSE(ref.runs_only_roots_code(FileId{}).ok());
        EXPECT_FALSE(ref.send_signal(0).ok());
        EXPECT_FALSE(ref.duplicate().has_handle());
    }
}

TEST(ProcessRef, AdoptsAPidfdOnlyForTheProcessItNames) {
    Child child;
    // Opens a pidfd by the raw system call, with no flags. The result is a long, hence the cast to
    // the int a descriptor is.
    const auto pidfd = [](pid_t pid) {
        return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    };
    const ProcessRef right = ProcessRef::adopt(child.pid(), 501, 20, pidfd(child.pid()));
    EXPECT_TRUE(right.is_alive());
    EXPECT_EQ(right.uid(), 501U) << "the user the caller knows, as a connection records it";
    EXPECT_EQ(right.gid(), 20U);
    auto start = right.start_time();
    ASSERT_TRUE(start.ok()) << start.error().message;
    EXPECT_EQ(*start, start_time_read_here(child.pid()));
    // This process's own pidfd offered for the child's pid: dropped, so nothing of this process
    // is ever answered as the child's.
    const ProcessRef wrong = ProcessRef::adopt(child.pid(), 501, 20, pidfd(::getpid()));
    EXPECT_FALSE(wrong.has_handle());
    EXPECT_FALSE(wrong.start_time().ok());
}

TEST(ProcessRef, OfASocketPeerIsTheProcessThatConnectedWithItsCredentials) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    // The descriptors are taken into ownership only after socketpair has succeeded, since the
    // array is uninitialised until then.
    const UniqueFd mine(fds[0]);
    const UniqueFd theirs(fds[1]);
    auto peer = ProcessRef::of_socket_peer(mine.get());
    ASSERT_TRUE(peer.ok()) << peer.error().message;
    EXPECT_EQ(peer->pid(), ::getpid());
    // The kernel records effective ids for a socket peer, so these are compared with geteuid and
    // getegid, not the real ids used for a reference made from a pid.
    EXPECT_EQ(peer->uid(), ::geteuid());
    EXPECT_EQ(peer->gid(), ::getegid());
    ASSERT_TRUE(peer->has_handle()) << "the kernel gives the peer's pidfd";
    EXPECT_TRUE(peer->is_alive());
    auto start = peer->start_time();
    ASSERT_TRUE(start.ok());
    EXPECT_EQ(*start, start_time_read_here(::getpid()));

    // A descriptor that is open but of the wrong kind, so the refusal comes from asking for a peer
    // and not from a closed descriptor.
    const UniqueFd file(::open("/proc/self/stat", O_RDONLY | O_CLOEXEC));
    EXPECT_FALSE(ProcessRef::of_socket_peer(file.get()).ok()) << "not a socket";
}

} // namespace
} // namespace cv::process
