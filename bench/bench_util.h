// Shared by the benchmarks: repeat a measurement and keep the median, report a ratio to a
// reference measured in the same run.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

namespace cv::bench {

inline double median_seconds(int rounds, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Measures a and b in alternating rounds, so that a change in the machine's load meanwhile
// weighs on both alike; medians of each.
inline std::pair<double, double> paired_median_seconds(int rounds, const std::function<void()>& a,
                                                       const std::function<void()>& b) {
    std::vector<double> ta;
    std::vector<double> tb;
    const auto time = [](const std::function<void()>& work) {
        const auto start = std::chrono::steady_clock::now();
        work();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    for (int i = 0; i < rounds; ++i) {
        ta.push_back(time(a));
        tb.push_back(time(b));
    }
    std::sort(ta.begin(), ta.end());
    std::sort(tb.begin(), tb.end());
    return {ta[ta.size() / 2], tb[tb.size() / 2]};
}

// Prints one result line; true when the ratio meets the target.
inline bool report(const char* what, double measured, const char* reference, double ref_seconds,
                   double target) {
    const double ratio = measured / ref_seconds;
    std::printf("%s: %.2f ms; %s: %.2f ms; ratio %.3f (target <= %.2f) %s\n", what, measured * 1e3,
                reference, ref_seconds * 1e3, ratio, target, ratio <= target ? "met" : "MISSED");
    return ratio <= target;
}

} // namespace cv::bench
