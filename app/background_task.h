// Work that runs on the global queue for an owner on the main thread (the window): one run at a
// time, a stop the work looks at, a wait that serves the main queue meanwhile, and results
// handed to the main thread that are dropped once the owner has gone.
#pragma once

#include "app/work_stop.h"
#include "platform/dispatch/dispatch.h"

#include <functional>
#include <memory>

namespace cv {

class BackgroundTask {
public:
    // What one run's work is given, on the global queue.
    class Run {
    public:
        const std::shared_ptr<WorkStop>& stop() const { return stop_; }
        // Runs f on the main thread, in the order given, while the task still exists.
        void deliver(dispatch::Task f) const;

    private:
        friend class BackgroundTask;
        struct Shared;
        std::shared_ptr<Shared> shared_;
        std::shared_ptr<WorkStop> stop_;
    };
    // The work returns what the main thread runs at its end (may be empty); the run counts as
    // running until that starts, so the end may start the task again.
    using Work = std::function<dispatch::Task(Run&)>;

    BackgroundTask();
    // Drops whatever a run has yet to deliver. An owner whose work uses it waits first.
    ~BackgroundTask();
    BackgroundTask(const BackgroundTask&) = delete;
    BackgroundTask& operator=(const BackgroundTask&) = delete;

    // Main thread, as is everything below. Starts work on the global queue; false, and nothing
    // runs, while an earlier run has not ended.
    bool start(Work work);
    bool running() const;
    // Asks the current run to stop at its next look; more than once is the same as once.
    void stop();
    // Returns once the current run has ended, calling serve() (which runs main-queue tasks)
    // meanwhile, so that the work's hand-offs to the main thread and its end are not kept
    // waiting.
    void wait(const std::function<void()>& serve);

private:
    std::shared_ptr<Run::Shared> shared_;
    std::shared_ptr<WorkStop> stop_;
};

} // namespace cv
