// Work queues in the manner of Dispatch: one main queue whose tasks run on the GUI thread, one
// global queue of default priority served by a pool of threads, task groups and delayed tasks.
// The GUI installs how the main queue posts; without one, posted main tasks wait until
// drain_main() runs them, which is what window-less callers and tests do.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace cv::dispatch {

using Task = std::function<void()>;

// How the main queue reaches the GUI's event loop.
struct MainQueue {
    virtual ~MainQueue() = default;
    virtual void post(Task task) = 0;
    virtual void post_after(std::chrono::nanoseconds delay, Task task) = 0;
};

// Installs the GUI's main queue (none: back to the built-in one). Call on the main thread
// before any task is posted.
void set_main_queue(std::unique_ptr<MainQueue> queue);

// Runs the built-in main queue's tasks on the calling thread until none is left, delayed ones
// included once they are due; returns how many ran.
std::size_t drain_main();

void async_main(Task task);
void after_main(std::chrono::nanoseconds delay, Task task);
void async_global(Task task);

// How many threads serve the global queue.
unsigned global_width();

// A task group: tasks added to it on either queue; notify() runs a task on the main queue once
// every task added so far has finished (at once when none is pending).
class Group {
public:
    Group();
    void async_main(Task task);
    void async_global(Task task);
    void notify_main(Task task);
    // Blocks until every task added so far has finished. Never call it on the main thread for a
    // group that has main tasks.
    void wait();

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace cv::dispatch
