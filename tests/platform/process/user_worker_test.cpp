// A worker with one user's rights only, forked by root: what it may do, how it answers, and when
// it will not start.
#include "platform/process/process.h"
#include "tests/support/world.h"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace {

using cv::process::UserWorker;

class UserWorkerTest : public cv::test::WorldTest {};

// What the child is, as it sees itself.
std::string identity(std::string_view) {
    uid_t r = 0, e = 0, s = 0;
    gid_t gr = 0, ge = 0, gs = 0;
    ::getresuid(&r, &e, &s);
    ::getresgid(&gr, &ge, &gs);
    std::vector<gid_t> groups(64);
    // getgroups returns how many entries it filled, and the vector is cut to that number so that
    // unused zeros are not printed as group 0.
    groups.resize(static_cast<std::size_t>(::getgroups(64, groups.data())));
    std::string out = std::to_string(r) + " " + std::to_string(e) + " " + std::to_string(s) + " " +
                      std::to_string(gr) + " " + std::to_string(ge) + " " + std::to_string(gs) +
                      " groups";
    for (const gid_t g : groups) {
        out += " " + std::to_string(g);
    }
    // Tries the rights in practice as well as printing the ids: the folder opens only if some of
    // root's access was left.
    const int fd = ::open("/private/var/root/.Trash", O_RDONLY | O_DIRECTORY);
    out += fd >= 0 ? " root's" : " not root's";
    if (fd >= 0) {
        ::close(fd);
    }
    // Comes last because success would change the ids reported above. It can succeed only if the
    // process kept the privilege to change ids or a real or saved uid of 0.
    out += ::setuid(0) == 0 ? " and root again" : "";
    return out;
}

// identity runs inside the worker and ignores the request text, so the string that comes back
// describes the child and not the root test process.
TEST_F(UserWorkerTest, WorksWithTheUsersRightsAndGroupsOnly) {
    auto worker = UserWorker::start("jo", 501, 20, identity);
    ASSERT_TRUE(worker.ok()) << worker.error().message;
    const auto answer = worker->ask("who");
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    // The world's jo: staff first, and admin beside it; root's folders closed to it.
    EXPECT_EQ(*answer, "501 501 501 20 20 20 groups 20 80 not root's");
}

TEST_F(UserWorkerTest, AnswersEachRequestInTurnAndEndsWhenLetGo) {
    // The pid after the bar identifies the child that answered, so the test can later check that
    // this very process has ended.
    auto echo = [](std::string_view request) {
        return std::string(request) + "|" + std::to_string(::getpid());
    };
    auto first = UserWorker::start("jo", 501, 20, echo);
    auto second = UserWorker::start("jo", 501, 20, echo);
    ASSERT_TRUE(first.ok() && second.ok());
    const std::string big(3 << 20, 'x');
    // An empty request, one with a NUL and a newline, and one of 3,145,728 bytes: none may be cut
    // short or split. The length 5 is given because a plain C string would end at the NUL.
    const std::vector<std::string> requests = {"", std::string("a\0b\nc", 5), big};
    pid_t pid = 0;
    for (const std::string& request : requests) {
        const auto answer = first->ask(request);
        ASSERT_TRUE(answer.ok());
        ASSERT_EQ(answer->substr(0, request.size()), request);
        // Skips the request and the bar: for the empty request the answer "|4242" leaves "4242".
        pid = std::stoi(answer->substr(request.size() + 1));
    }
    ASSERT_GT(pid, 0);
    // Let go while the second, forked after it, still lives: it ends all the same.
    { UserWorker gone = std::move(*first); }
    // Signal 0 only tests for existence, and a zombie would still count as existing. ESRCH thus
    // means the child was reaped as well by the time the destructor returned.
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    EXPECT_FALSE(first->ask("after").ok());
    EXPECT_TRUE(second->ask("still").ok());
}

TEST_F(UserWorkerTest, AChildThatEndsGivesAnErrorNotAnAnswer) {
    // The handler runs only when a request arrives, so start succeeds and the child ends in the
    // middle of ask, before any reply.
    auto worker =
        UserWorker::start("jo", 501, 20, [](std::string_view) -> std::string { ::_exit(3); });
    ASSERT_TRUE(worker.ok());
    EXPECT_FALSE(worker->ask("anything").ok());
}

// fork copies only the calling thread, so a lock held by another thread would stay locked in the
// child for good. The second thread here is kept waiting so that it surely exists during start.
TEST_F(UserWorkerTest, DoesNotStartWhileAnotherThreadRuns) {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    std::thread other([&] {
        std::unique_lock lock(mutex);
        // The predicate covers a wake-up without cause, and also a notify that comes before this
        // thread has begun to wait.
        cv.wait(lock, [&] { return done; });
    });
    const auto worker = UserWorker::start("jo", 501, 20, identity);
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    cv.notify_one();
    other.join();
    // Checked only after the join: an ASSERT that returned earlier would destroy a joinable
    // thread, which terminates the whole test program.
    ASSERT_FALSE(worker.ok());
    EXPECT_EQ(worker.error().code, EDEADLK);
}

} // namespace
