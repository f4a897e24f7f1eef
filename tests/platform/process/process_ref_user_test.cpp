// A reference to a process, as the user in the world: root's processes are there but not the
// user's to look into, and the user's own are judged without root's view of their memory map.
#include "platform/process/process_ref.h"
#include "tests/support/wait.h"
#include "tests/support/world.h"

#include <csignal>
#include <filesystem>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

extern "C" char** environ;

namespace cv::process {
namespace {

namespace fs = std::filesystem;

using OthersProcess = cv::test::WorldTest;

TEST_F(OthersProcess, LivesAndStartedButWhatItRunsIsNotTheUsersToRead) {
    ASSERT_NE(::getuid(), 0U);
    // The world's first process is root's.
    auto ref = ProcessRef::of_pid(1);
    ASSERT_TRUE(ref.ok()) << ref.error().message;
    EXPECT_EQ(ref->uid(), 0U);
    EXPECT_TRUE(ref->is_alive()) << "alive, though not the user's to signal";
    EXPECT_TRUE(ref->start_time().ok());
    EXPECT_FALSE(ref->send_signal(0).ok());
    // Unreadable, never taken for gone.
    const auto exe = ref->executable();
    ASSERT_FALSE(exe.ok());
    EXPECT_EQ(exe.error().message, "executable unreadable");
    const Status code = ref->runs_only_roots_code(FileId{});
    ASSERT_FALSE(code.ok());
    EXPECT_EQ(code.error().message, "process environment unreadable");
    const Status spaces = ref->shares_namespaces();
    ASSERT_FALSE(spaces.ok());
    EXPECT_EQ(spaces.error().message, "user namespace unreadable");
}

using OwnProcess = cv::test::WorldTest;

TEST_F(OwnProcess, RunsRootsCodeJudgedByTheFilesAtTheMappedPaths) {
    // Without root's rights map_files stays closed: each mapped file is taken at its path, and
    // only when it is the very file the map names.
    const std::string sleep_program = fs::canonical("/bin/sleep");
    char* argv[] = {const_cast<char*>(sleep_program.c_str()), const_cast<char*>("600"), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ), 0);
    ASSERT_TRUE(cv::test::eventually([&] { return cv::test::sleeps_in(pid, sleep_program); }));
    auto ref = ProcessRef::of_pid(pid);
    ASSERT_TRUE(ref.ok()) << ref.error().message;
    EXPECT_EQ(ref->uid(), ::getuid());
    auto own = ref->executable_id();
    ASSERT_TRUE(own.ok()) << own.error().message;
    const Status code = ref->runs_only_roots_code(*own);
    EXPECT_TRUE(code.ok()) << code.error().message;
    EXPECT_TRUE(ref->shares_namespaces().ok());
    ASSERT_TRUE(ref->send_signal(SIGKILL).ok());
    ::waitpid(pid, nullptr, 0);
}

} // namespace
} // namespace cv::process
