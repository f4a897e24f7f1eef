#include "platform/dispatch/dispatch.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <utility>
#include <vector>

namespace cv::dispatch {
namespace {

using Clock = std::chrono::steady_clock;

// The main queue of window-less callers: tasks wait here until drain_main().
class PendingMainQueue final : public MainQueue {
public:
    void post(Task task) override {
        std::lock_guard lock(mutex_);
        tasks_.push_back(Entry{Clock::now(), std::move(task)});
    }
    void post_after(std::chrono::nanoseconds delay, Task task) override {
        std::lock_guard lock(mutex_);
        tasks_.push_back(Entry{Clock::now() + delay, std::move(task)});
    }
    std::size_t drain() {
        std::size_t ran = 0;
        std::unique_lock lock(mutex_);
        while (!tasks_.empty()) {
            // Earliest due first; posting order among equals.
            auto it =
                std::min_element(tasks_.begin(), tasks_.end(),
                                 [](const Entry& a, const Entry& b) { return a.due < b.due; });
            if (it->due > Clock::now()) {
                const auto due = it->due;
                lock.unlock();
                std::this_thread::sleep_until(due);
                lock.lock();
                continue;
            }
            Task next = std::move(it->task);
            tasks_.erase(it);
            lock.unlock();
            next();
            ++ran;
            lock.lock();
        }
        return ran;
    }

private:
    struct Entry {
        Clock::time_point due;
        Task task;
    };
    std::mutex mutex_;
    std::deque<Entry> tasks_;
};

struct MainSlot {
    std::mutex mutex;
    std::unique_ptr<MainQueue> installed;
    PendingMainQueue pending;

    MainQueue& queue() {
        std::lock_guard lock(mutex);
        return installed ? *installed : pending;
    }
};

MainSlot& main_slot() {
    static MainSlot slot;
    return slot;
}

// The global queue's default priority sits below the main thread's, as a platform with quality
// of service classes has it: on a core shared with a long task the event loop still runs at
// once. Linux keeps the nice value per thread, and threads started from this one inherit it.
void below_the_main_thread() {
    constexpr int kBelowMain = 10;
    errno = 0;
    const int now = ::getpriority(PRIO_PROCESS, 0);
    if (errno == 0) {
        (void)::setpriority(PRIO_PROCESS, 0, std::min(now + kBelowMain, 19));
    }
}

// The global queue: a fixed pool, one thread per core. Threads are detached so that a task still
// running at exit does not hold the process.
class Pool {
public:
    Pool() : width_(std::max(1u, std::thread::hardware_concurrency())) {
        for (unsigned i = 0; i < width_; ++i) {
            std::thread([this] {
                below_the_main_thread();
                run();
            }).detach();
        }
    }
    void push(Task task) {
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        ready_.notify_one();
    }
    unsigned width() const { return width_; }

private:
    void run() {
        for (;;) {
            Task task;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [this] { return !tasks_.empty(); });
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
    }

    const unsigned width_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Task> tasks_;
};

Pool& pool() {
    // Never destroyed: detached workers may still wait on it at exit.
    static Pool* p = new Pool();
    return *p;
}

} // namespace

void set_main_queue(std::unique_ptr<MainQueue> queue) {
    MainSlot& slot = main_slot();
    std::lock_guard lock(slot.mutex);
    slot.installed = std::move(queue);
}

std::size_t drain_main() {
    return main_slot().pending.drain();
}

void async_main(Task task) {
    main_slot().queue().post(std::move(task));
}

void after_main(std::chrono::nanoseconds delay, Task task) {
    main_slot().queue().post_after(delay, std::move(task));
}

void async_global(Task task) {
    pool().push(std::move(task));
}

unsigned global_width() {
    return pool().width();
}

struct Group::State {
    std::mutex mutex;
    std::condition_variable idle;
    std::size_t pending = 0;
    std::vector<Task> notify;

    void enter() {
        std::lock_guard lock(mutex);
        ++pending;
    }
    void leave() {
        std::vector<Task> ready;
        {
            std::lock_guard lock(mutex);
            if (--pending == 0) {
                ready.swap(notify);
            }
        }
        idle.notify_all();
        for (Task& t : ready) {
            cv::dispatch::async_main(std::move(t));
        }
    }
};

Group::Group() : state_(std::make_shared<State>()) {}

void Group::async_main(Task task) {
    state_->enter();
    cv::dispatch::async_main([s = state_, t = std::move(task)] {
        t();
        s->leave();
    });
}

void Group::async_global(Task task) {
    state_->enter();
    cv::dispatch::async_global([s = state_, t = std::move(task)] {
        t();
        s->leave();
    });
}

void Group::notify_main(Task task) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->pending != 0) {
            state_->notify.push_back(std::move(task));
            return;
        }
    }
    cv::dispatch::async_main(std::move(task));
}

void Group::wait() {
    std::unique_lock lock(state_->mutex);
    state_->idle.wait(lock, [this] { return state_->pending == 0; });
}

} // namespace cv::dispatch
