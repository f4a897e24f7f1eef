// The window's background task without a window: the test's thread is the main thread and serves
// the main queue with drain_main(), as a window-less caller does.
#include "app/background_task.h"
#include "platform/dispatch/dispatch.h"
#include "tests/support/wait.h"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace cv {
namespace {

// Serves the main queue until condition() holds.
bool served_until(const std::function<bool()>& condition) {
    return test::eventually([&] {
        dispatch::drain_main();
        return condition();
    });
}

TEST(BackgroundTask, RunsOffTheMainThreadAndEndsOnIt) {
    BackgroundTask task;
    const std::thread::id main = std::this_thread::get_id();
    std::thread::id worked;
    std::thread::id delivered;
    std::thread::id ended;
    std::vector<int> order;
    ASSERT_TRUE(task.start([&](BackgroundTask::Run& run) -> dispatch::Task {
        worked = std::this_thread::get_id();
        run.deliver([&] {
            delivered = std::this_thread::get_id();
            order.push_back(1);
        });
        return [&] {
            ended = std::this_thread::get_id();
            // The end sees the task over, so that it may start it again.
            order.push_back(task.running() ? -2 : 2);
        };
    }));
    EXPECT_TRUE(task.running());
    ASSERT_TRUE(served_until([&] { return !task.running(); }));
    EXPECT_NE(worked, main);
    EXPECT_EQ(delivered, main);
    EXPECT_EQ(ended, main);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(BackgroundTask, OneRunAtATime) {
    BackgroundTask task;
    std::atomic<bool> release{false};
    std::atomic<int> runs{0};
    const auto work = [&](BackgroundTask::Run&) -> dispatch::Task {
        ++runs;
        test::eventually([&] { return release.load(); });
        return {};
    };
    ASSERT_TRUE(task.start(work));
    // Refused while the first has not ended, even once its work has returned but its end has
    // not run on the main thread.
    EXPECT_FALSE(task.start(work));
    release = true;
    ASSERT_TRUE(test::eventually([&] { return runs == 1; }));
    EXPECT_FALSE(task.start(work));
    EXPECT_TRUE(task.running());
    ASSERT_TRUE(served_until([&] { return !task.running(); }));
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(task.start(work));
    ASSERT_TRUE(served_until([&] { return !task.running(); }));
    EXPECT_EQ(runs, 2);
}

TEST(BackgroundTask, StopReachesTheRunningWorkOnly) {
    BackgroundTask task;
    task.stop(); // nothing runs: no effect on the next run
    std::atomic<bool> first_stopped{false};
    std::atomic<bool> second_stopped{true};
    ASSERT_TRUE(task.start([&](BackgroundTask::Run& run) -> dispatch::Task {
        // The work's own pause ends early when the stop is asked for.
        first_stopped = run.stop()->pause(std::chrono::seconds(30));
        return {};
    }));
    task.stop();
    task.wait([] { dispatch::drain_main(); });
    EXPECT_TRUE(first_stopped);
    ASSERT_TRUE(task.start([&](BackgroundTask::Run& run) -> dispatch::Task {
        second_stopped = run.stop()->requested();
        return {};
    }));
    task.wait([] { dispatch::drain_main(); });
    EXPECT_FALSE(second_stopped);
}

TEST(BackgroundTask, WaitServesTheMainQueueUntilTheEndHasRun) {
    BackgroundTask task;
    // The work needs the main thread before it can return, as the analysis's hand-offs do: a
    // wait that only blocked would never return.
    auto handed = std::make_shared<std::atomic<bool>>(false);
    bool ended = false;
    ASSERT_TRUE(task.start([&, handed](BackgroundTask::Run& run) -> dispatch::Task {
        run.deliver([handed] { *handed = true; });
        test::eventually([&] { return handed->load(); });
        return [&] { ended = true; };
    }));
    task.wait([] { dispatch::drain_main(); });
    EXPECT_TRUE(*handed);
    EXPECT_TRUE(ended);
    EXPECT_FALSE(task.running());
}

TEST(BackgroundTask, NothingIsDeliveredOnceTheTaskHasGone) {
    auto delivered = std::make_shared<std::atomic<int>>(0);
    auto released = std::make_shared<std::atomic<bool>>(false);
    auto returned = std::make_shared<std::atomic<bool>>(false);
    {
        BackgroundTask task;
        ASSERT_TRUE(task.start([delivered, released, returned](BackgroundTask::Run& run) {
            test::eventually([&] { return released->load(); });
            run.deliver([delivered] { ++*delivered; });
            *returned = true;
            return dispatch::Task([delivered] { ++*delivered; });
        }));
    }
    *released = true;
    ASSERT_TRUE(test::eventually([&] { return returned->load(); }));
    // Both were posted; neither runs.
    ASSERT_TRUE(test::eventually([] { return dispatch::drain_main() == 0; }));
    dispatch::drain_main();
    EXPECT_EQ(*delivered, 0);
}

TEST(BackgroundTask, AnEndMayStartTheNextRun) {
    BackgroundTask task;
    int ends = 0;
    std::function<dispatch::Task(BackgroundTask::Run&)> work;
    work = [&](BackgroundTask::Run&) -> dispatch::Task {
        return [&] {
            ++ends;
            if (ends == 1) {
                EXPECT_TRUE(task.start(work));
                // No moment between the two runs at which the task looks idle.
                EXPECT_TRUE(task.running());
            }
        };
    };
    ASSERT_TRUE(task.start(work));
    ASSERT_TRUE(served_until([&] { return ends == 2 && !task.running(); }));
}

} // namespace
} // namespace cv
