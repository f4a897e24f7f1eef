/*
 * Raises a lasting stop flag and wakes work waiting in pause.
 */
#include "app/work_stop.h"

namespace cv {

void WorkStop::request() {
    {
        // Without the lock, pause could miss the wake between its test and its wait.
        std::lock_guard lock(mutex_);
        requested_.store(true, std::memory_order_release);
    }
    asked_.notify_all();
}

bool WorkStop::pause(std::chrono::milliseconds d) {
    std::unique_lock lock(mutex_);
    return asked_.wait_for(lock, d, [this] { return requested(); });
}

} // namespace cv
