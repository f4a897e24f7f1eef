// Shared by the benchmarks: repeat a measurement and keep the median, report a ratio to a
// reference measured in the same run, run the same work at other sizes.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace cv::bench {

// The size of the run's work as a multiple of the benchmark's main size, from
// CLEARVANE_BENCH_SIZE ("4", "16", "1/4", "1/16"; unset: 1), read once. tools/bench runs each
// benchmark at two more sizes than its main one, so that the growth of its cost shows.
inline double size_factor() {
    static const double factor = [] {
        const char* text = std::getenv("CLEARVANE_BENCH_SIZE");
        if (text == nullptr || *text == 0) {
            return 1.0;
        }
        char* end = nullptr;
        double value = std::strtod(text, &end);
        if (end != text && *end == '/') {
            const char* denominator = end + 1;
            const double d = std::strtod(denominator, &end);
            value = end != denominator && d > 0 ? value / d : 0;
        }
        if (end == text || *end != 0 || !(value > 0) || value > 64) {
            std::fprintf(stderr, "CLEARVANE_BENCH_SIZE=%s: not a size (4, 16, 1/4, 1/16)\n", text);
            std::exit(64);
        }
        return value;
    }();
    return factor;
}

// n at the run's size, at least 1.
inline int scaled(int n) {
    return std::max(1, static_cast<int>(std::lround(n * size_factor())));
}

// Rounds of a measurement at the run's size: the main size's number, fewer (at least 3) where
// the work is larger, so that a run at 16 times the size takes a few times longer, not 16.
inline int rounds(int main_rounds) {
    const double f = size_factor();
    return f <= 1 ? main_rounds : std::max(3, static_cast<int>(std::lround(main_rounds / f)));
}

// "2,000": counts in the measurements' names.
inline std::string count(long long n) {
    std::string digits = std::to_string(n < 0 ? -n : n);
    for (auto at = static_cast<long long>(digits.size()) - 3; at > 0; at -= 3) {
        digits.insert(static_cast<std::size_t>(at), ",");
    }
    return n < 0 ? "-" + digits : digits;
}

// n with leading zeros to width digits, for names that sort as they were made.
inline std::string padded(int n, int width) {
    std::string s = std::to_string(n);
    const auto w = static_cast<std::size_t>(width);
    return std::string(w - std::min(w, s.size()), '0') + s;
}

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

// A check of the work itself failed (a count, a command's status): tools/bench fails the run at
// every size, where a missed target at another size only informs.
inline void check_failed(const char* why) {
    std::printf("%s\n@failed\t%s\n", why, why);
}

// tools/bench gathers the lines that begin with "@result" into one table; the fields are
// tab-separated: what, reference, the two figures as text, ratio or value, target, met or MISSED.
inline void result_line(const char* what, const char* reference, const char* figures, double value,
                        double target, bool met) {
    std::printf("@result\t%s\t%s\t%s\t%.3f\t%.2f\t%s\n", what, reference, figures, value, target,
                met ? "met" : "MISSED");
}

// "8 threads vs du's one": what a comparison of our threads with a single-threaded reference
// says beside its figures, so that the table does not pass it off as like for like. Empty on one
// thread.
inline std::string threads_vs_one(unsigned threads, const char* reference) {
    return threads > 1 ? std::to_string(threads) + " threads vs " + reference + "'s one" : "";
}

// Prints one result line; true when the ratio meets the target. A note stands beside the
// figures in the table.
inline bool report(const char* what, double measured, const char* reference, double ref_seconds,
                   double target, const std::string& note = {}) {
    const double ratio = measured / ref_seconds;
    const bool met = ratio <= target;
    std::printf("%s: %.2f ms; %s: %.2f ms; ratio %.3f (target <= %.2f) %s\n", what, measured * 1e3,
                reference, ref_seconds * 1e3, ratio, target, met ? "met" : "MISSED");
    char times[64];
    std::snprintf(times, sizeof times, "%.1f / %.1f ms", measured * 1e3, ref_seconds * 1e3);
    const std::string figures =
        note.empty() ? std::string(times) : std::string(times) + "; " + note;
    result_line(what, reference, figures.c_str(), ratio, target, met);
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

// The cost of one unit of the work (a bundle, a file, a folder) at the run's size, ours and the
// reference's (none: nullptr), from the medians of the whole work. tools/bench puts the costs
// of the sizes side by side; the same work at 16 times the size should cost about as much per
// unit. The line names neither size nor count, so that the sizes' lines meet.
inline void unit_cost(const char* work, double units, const char* unit, double seconds,
                      const char* reference = nullptr, double ref_seconds = 0) {
    const double per = seconds / units * 1e6;
    const double ref_per = reference != nullptr ? ref_seconds / units * 1e6 : 0;
    std::printf("%s, size x%g: %.0f (%s), %.3f us per %s", work, size_factor(), units, unit, per,
                unit);
    if (reference != nullptr) {
        std::printf("; %s: %.3f us", reference, ref_per);
    }
    std::printf("\n@unit\t%s\t%s\t%.0f\t%.6f\t%s\t%.6f\n", work, unit, units, per,
                reference != nullptr ? reference : "-", ref_per);
}

} // namespace cv::bench
