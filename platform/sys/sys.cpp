/*
 * Answers questions about the process and its machine by asking the operating system afresh on
 * each call.
 */
#include "platform/sys/sys.h"

#include <sched.h>
#include <thread>
#include <unistd.h>

namespace cv::sys {

std::size_t usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) {
            return static_cast<std::size_t>(n);
        }
    }
    // Reached when the mask can't be read; hardware_concurrency may itself return 0 for unknown.
    const unsigned hw = std::thread::hardware_concurrency();
    return hw > 0 ? hw : 1;
}

bool is_superuser() {
    return ::geteuid() == 0;
}

bool standard_input_is_terminal() {
    return ::isatty(STDIN_FILENO) != 0;
}

} // namespace cv::sys
