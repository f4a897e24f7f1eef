// A stop that the user asks for while long work runs (the size task, the analysis): the work
// looks at it before each file and between its steps, and ends where nothing is half done.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace cv {

class WorkStop {
public:
    // Any thread; more than once is the same as once.
    void request();
    bool requested() const { return requested_.load(std::memory_order_acquire); }
    // The work's fixed pauses: waits for d, or less when a stop is asked for meanwhile; true
    // when it was.
    bool pause(std::chrono::milliseconds d);

private:
    std::atomic<bool> requested_{false};
    std::mutex mutex_;
    std::condition_variable asked_;
};

} // namespace cv
