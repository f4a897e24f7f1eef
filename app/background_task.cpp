/*
 * Runs one piece of work at a time on the global queue and brings its results to the main thread
 * through a Shared block that can outlive the task. start posts the work, the work posts its end
 * to the main queue, and that end clears running, which wait watches for.
 */
#include "app/background_task.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace cv {

struct BackgroundTask::Run::Shared {
    // Main thread only.
    bool alive = true;
    bool running = false;
    // Set on the global queue once the work has returned, for wait() to sleep on.
    std::mutex mutex;
    std::condition_variable returned;
    bool work_returned = false;
};

void BackgroundTask::Run::deliver(dispatch::Task f) const {
    dispatch::async_main([shared = shared_, f = std::move(f)] {
        // alive is read and cleared on the main thread, so it needs no lock; the captured pointer
        // keeps the block valid after the owner has gone.
        if (shared->alive) {
            f();
        }
    });
}

BackgroundTask::BackgroundTask() : shared_(std::make_shared<Run::Shared>()) {}

BackgroundTask::~BackgroundTask() {
    shared_->alive = false;
}

bool BackgroundTask::start(Work work) {
    if (shared_->running) {
        return false;
    }
    shared_->running = true;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->work_returned = false;
    }
    stop_ = std::make_shared<WorkStop>();
    Run run;
    run.shared_ = shared_;
    run.stop_ = stop_;
    dispatch::async_global([run = std::move(run), work = std::move(work)]() mutable {
        dispatch::Task end = work(run);
        const std::shared_ptr<Run::Shared> shared = run.shared_;
        dispatch::async_main([shared, end = std::move(end)] {
            shared->running = false;
            if (shared->alive && end) {
                end();
            }
        });
        std::lock_guard lock(shared->mutex);
        shared->work_returned = true;
        shared->returned.notify_all();
    });
    return true;
}

bool BackgroundTask::running() const {
    return shared_->running;
}

void BackgroundTask::stop() {
    if (shared_->running && stop_) {
        stop_->request();
    }
}

void BackgroundTask::wait(const std::function<void()>& serve) {
    while (shared_->running) {
        {
            std::unique_lock lock(shared_->mutex);
            // The 5 ms limit lets serve() handle hand-offs while the work still runs.
            shared_->returned.wait_for(lock, std::chrono::milliseconds(5),
                                       [&] { return shared_->work_returned; });
        }
        // The end clears running from the main queue, so without serve() this loop would not
        // finish.
        serve();
    }
}

} // namespace cv
