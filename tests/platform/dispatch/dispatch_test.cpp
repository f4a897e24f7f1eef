// The queue layer with its built-in main queue: main tasks run on the thread that drains them.
#include "platform/dispatch/dispatch.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace cv::dispatch {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Drains the main queue until done() holds or the deadline passes; a group's notify reaches the
// main queue only after its last task has left, which may be a moment after wait() returns.
template <class Done>
bool drain_until(Done done, std::chrono::milliseconds deadline = 5000ms) {
    const auto end = Clock::now() + deadline;
    while (!done()) {
        if (Clock::now() > end) {
            return false;
        }
        if (drain_main() == 0) {
            std::this_thread::sleep_for(1ms);
        }
    }
    return true;
}

TEST(MainQueue, RunsTasksInPostingOrderOnTheDrainingThread) {
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    for (int i = 0; i < 50; ++i) {
        async_main([&, i] {
            order.push_back(i);
            threads.push_back(std::this_thread::get_id());
        });
    }
    // A task posted by a main task runs after the ones already waiting.
    async_main([&] { async_main([&] { order.push_back(99); }); });
    EXPECT_EQ(drain_main(), 52u);
    ASSERT_EQ(order.size(), 51u);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    EXPECT_EQ(order.back(), 99);
    EXPECT_TRUE(std::all_of(threads.begin(), threads.end(),
                            [](std::thread::id id) { return id == std::this_thread::get_id(); }));
    EXPECT_EQ(drain_main(), 0u);
}

TEST(MainQueue, PostsFromAnotherThreadKeepThatThreadsOrder) {
    std::vector<int> order;
    std::thread poster([&] {
        for (int i = 0; i < 200; ++i) {
            async_main([&order, i] { order.push_back(i); });
        }
    });
    poster.join();
    drain_main();
    ASSERT_EQ(order.size(), 200u);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
}

TEST(AfterMain, RunsNoEarlierThanItsDelayAndAfterTasksDueSooner) {
    std::vector<std::string> order;
    const auto start = Clock::now();
    Clock::duration late{};
    Clock::duration soon{};
    after_main(120ms, [&] {
        late = Clock::now() - start;
        order.push_back("late");
    });
    after_main(40ms, [&] {
        soon = Clock::now() - start;
        order.push_back("soon");
    });
    async_main([&] { order.push_back("now"); });
    EXPECT_EQ(drain_main(), 3u);
    EXPECT_EQ(order, (std::vector<std::string>{"now", "soon", "late"}));
    EXPECT_GE(soon, 40ms);
    EXPECT_GE(late, 120ms);
    // Generous: a loaded machine may be slow, but not by seconds.
    EXPECT_LT(late, 3s);
}

TEST(Group, NotifyRunsOnTheMainQueueOnlyAfterTheLastTask) {
    Group group;
    std::atomic<int> finished{0};
    constexpr int kTasks = 16;
    for (int i = 0; i < kTasks; ++i) {
        // Tasks of different lengths, so that they end out of order.
        group.async_global([&finished, i] {
            std::this_thread::sleep_for(std::chrono::milliseconds(2 * (i % 4)));
            ++finished;
        });
    }
    bool mainRan = false;
    group.async_main([&] { mainRan = true; });
    int seen = -1;
    bool seenMain = false;
    std::thread::id notifyThread;
    group.notify_main([&] {
        seen = finished.load();
        seenMain = mainRan;
        notifyThread = std::this_thread::get_id();
    });
    ASSERT_TRUE(drain_until([&] { return seen >= 0; }));
    EXPECT_EQ(seen, kTasks);
    EXPECT_TRUE(seenMain);
    EXPECT_EQ(notifyThread, std::this_thread::get_id());
}

TEST(Group, NotifyOfAnEmptyGroupIsPostedAtOnce) {
    Group group;
    bool ran = false;
    group.notify_main([&] { ran = true; });
    EXPECT_FALSE(ran); // posted, not run in place
    EXPECT_EQ(drain_main(), 1u);
    EXPECT_TRUE(ran);
}

TEST(Group, WaitReturnsOnceEveryGlobalTaskHasFinished) {
    Group group;
    std::atomic<int> finished{0};
    // Tasks that take a while, so that wait() has something to wait for.
    for (int i = 0; i < 8; ++i) {
        group.async_global([&finished] {
            std::this_thread::sleep_for(20ms);
            ++finished;
        });
    }
    group.wait();
    EXPECT_EQ(finished.load(), 8);
    // A task added later is waited for too.
    group.async_global([&finished] {
        std::this_thread::sleep_for(20ms);
        ++finished;
    });
    group.wait();
    EXPECT_EQ(finished.load(), 9);
}

TEST(GlobalQueue, RunsAsManyTasksAtOnceAsItsWidth) {
    const unsigned width = global_width();
    EXPECT_EQ(width, std::max(1u, std::thread::hardware_concurrency()));
    // Every task waits until all of them have started: that only ends if all run at once.
    std::mutex mutex;
    std::condition_variable cv;
    unsigned started = 0;
    unsigned done = 0;
    unsigned together = 0;
    for (unsigned i = 0; i < width; ++i) {
        async_global([&] {
            std::unique_lock lock(mutex);
            ++started;
            cv.notify_all();
            together += cv.wait_for(lock, 5s, [&] { return started == width; }) ? 1u : 0u;
            ++done;
            cv.notify_all();
        });
    }
    std::unique_lock lock(mutex);
    ASSERT_TRUE(cv.wait_for(lock, 60s, [&] { return done == width; }));
    EXPECT_EQ(together, width);
}

TEST(GlobalQueue, TasksRunOffTheCallingThread) {
    std::promise<std::thread::id> where;
    async_global([&] { where.set_value(std::this_thread::get_id()); });
    auto f = where.get_future();
    ASSERT_EQ(f.wait_for(5s), std::future_status::ready);
    EXPECT_NE(f.get(), std::this_thread::get_id());
}

// The main thread's event loop must win a core it shares with a long global task, as it does on
// a platform with quality-of-service classes; threads a task starts keep the task's priority.
TEST(GlobalQueue, TasksRunBelowTheMainThreadAndSoDoTheThreadsTheyStart) {
    errno = 0;
    const int main_nice = ::getpriority(PRIO_PROCESS, 0);
    ASSERT_EQ(errno, 0);
    std::promise<std::pair<int, int>> seen;
    async_global([&] {
        const int task = ::getpriority(PRIO_PROCESS, 0);
        int started = 0;
        std::thread([&] { started = ::getpriority(PRIO_PROCESS, 0); }).join();
        seen.set_value({task, started});
    });
    auto f = seen.get_future();
    ASSERT_EQ(f.wait_for(5s), std::future_status::ready);
    const auto [task, started] = f.get();
    EXPECT_EQ(task, std::min(main_nice + 10, 19));
    if (main_nice < 19) {
        EXPECT_GT(task, main_nice);
    }
    EXPECT_EQ(started, task);
    // The calling thread itself is left as it was.
    EXPECT_EQ(::getpriority(PRIO_PROCESS, 0), main_nice);
}

} // namespace
} // namespace cv::dispatch
