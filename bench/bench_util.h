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

// tools/bench gathers the lines that begin with "@result" into one table; the fields are
// tab-separated: what, reference, the two figures as text, ratio or value, target, met or MISSED.
inline void result_line(const char* what, const char* reference, const char* figures, double value,
                        double target, bool met) {
    std::printf("@result\t%s\t%s\t%s\t%.3f\t%.2f\t%s\n", what, reference, figures, value, target,
                met ? "met" : "MISSED");
}

// Prints one result line; true when the ratio meets the target.
inline bool report(const char* what, double measured, const char* reference, double ref_seconds,
                   double target) {
    const double ratio = measured / ref_seconds;
    const bool met = ratio <= target;
    std::printf("%s: %.2f ms; %s: %.2f ms; ratio %.3f (target <= %.2f) %s\n", what, measured * 1e3,
                reference, ref_seconds * 1e3, ratio, target, met ? "met" : "MISSED");
    char figures[64];
    std::snprintf(figures, sizeof figures, "%.1f / %.1f ms", measured * 1e3, ref_seconds * 1e3);
    result_line(what, reference, figures, ratio, target, met);
    return met;
}

// A figure with a limit of its own rather than a reference (bytes per row, a stretch in ms).
inline bool report_value(const char* what, double value, const char* unit, double limit) {
    const bool met = value <= limit;
    std::printf("%s: %.1f %s (target <= %.0f) %s\n", what, value, unit, limit,
                met ? "met" : "MISSED");
    result_line(what, unit, "-", value, limit, met);
    return met;
}

} // namespace cv::bench
