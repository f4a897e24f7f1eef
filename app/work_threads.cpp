/*
 * Runs indexed work on up to eight threads, the caller's included, and returns once all of it is
 * done.
 */
#include "app/work_threads.h"

#include "platform/sys/sys.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace cv {

unsigned work_threads() {
    constexpr std::size_t kMost = 8;
    return static_cast<unsigned>(std::clamp<std::size_t>(sys::usable_cores(), 1, kMost));
}

void for_each_index(std::size_t count, const std::function<void(std::size_t)>& work) {
    constexpr std::size_t kPerThread = 64;
    // 127 items give 1 and stay on the caller, in order; 128 allow two threads, and the order is
    // then open.
    const std::size_t threads = std::min<std::size_t>(work_threads(), count / kPerThread);
    if (threads < 2) {
        for (std::size_t i = 0; i < count; ++i) {
            work(i);
        }
        return;
    }
    std::atomic<std::size_t> next{0};
    const auto drain = [&] {
        // Each `next++` hands out an index once, so faster threads simply take more.
        for (std::size_t i = next++; i < count; i = next++) {
            work(i);
        }
    };
    // Declared after `next` and `drain`, so its threads are joined before those go.
    std::vector<std::jthread> pool;
    for (std::size_t t = 1; t < threads; ++t) {
        pool.emplace_back(drain);
    }
    drain();
}

} // namespace cv
