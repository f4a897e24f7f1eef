// The size task of large-size mode over 2,000 bundles against `du -sb` over the same bundles in
// the same run, warm cache: on one thread, and spread over the cores where there are 4 or more.
// The task still reports every entry once, which is what advances the progress bar.
#include "app/inventory/main_controller.h"
#include "app/work_threads.h"
#include "bench/bench_util.h"
#include "bench/list_size_seed.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

struct Run {
    std::size_t entries = 0;
    std::size_t unsized = 0;
};

Run size_all(cv::Form_Pelm_Controller& c, unsigned threads) {
    // Every size unknown again, so each round walks every bundle.
    for (const auto& [name, record] : c.mpu_dic_AllTargetInstalledAppInfo) {
        record->setMpu_ull_Size(0);
    }
    std::atomic<std::size_t> entries{0};
    c.fun_ComputeMissingSizes([&](const cv::AppRecord&) { ++entries; }, threads);
    Run run;
    run.entries = entries.load();
    for (const auto& [name, record] : c.mpu_dic_AllTargetInstalledAppInfo) {
        run.unsized += record->mpu_ull_Size() == 0 ? 1u : 0u;
    }
    return run;
}

void du() {
    if (std::system("du -sb /Applications >/dev/null") != 0) {
        std::fprintf(stderr, "du failed\n");
        std::exit(1);
    }
}

} // namespace

int main() {
    if (access("/.clearvane-world", F_OK) != 0) {
        std::fprintf(stderr, "list_size: run inside the sandbox world (tools/bench)\n");
        return 2;
    }
    const int bundles = cv::bench::scaled(cv::bench::kSizeBundles);
    if (!cv::bench::seed_size_bundles(0, bundles)) {
        std::fprintf(stderr, "list_size: cannot seed the bundles\n");
        return 1;
    }
    cv::Form_Pelm_Controller c;
    c.fun_GetInstalledApps(false, "");
    const std::size_t map = c.mpu_dic_AllTargetInstalledAppInfo.size();
    const unsigned cores = cv::work_threads();

    du();
    const Run one_check = size_all(c, 1);
    const Run spread_check = size_all(c, cores);
    std::printf("name map: %zu records; entries reported %zu (1 thread), %zu (%u threads)\n", map,
                one_check.entries, spread_check.entries, cores);
    bool ok = map >= static_cast<std::size_t>(bundles) && one_check.entries == map &&
              spread_check.entries == map && one_check.unsized == 0 && spread_check.unsized == 0;
    if (!ok) {
        cv::bench::check_failed("the size task missed entries or bundles");
    }

    const int kRounds = cv::bench::rounds(7);
    const auto [one, du_one] = cv::bench::paired_median_seconds(
        kRounds, [&] { (void)size_all(c, 1); }, du);
    ok &= cv::bench::report("size task, 1 thread", one, "du -sb", du_one, 1.0);
    cv::bench::unit_cost("size task, 1 thread", static_cast<double>(map), "bundle", one, "du -sb",
                         du_one);
    if (cores > 1) {
        const auto [many, du_many] = cv::bench::paired_median_seconds(
            kRounds, [&] { (void)size_all(c, cores); }, du);
        char what[64];
        std::snprintf(what, sizeof what, "size task, %u threads", cores);
        ok &= cv::bench::report(what, many, "du -sb", du_many, 0.5,
                                cv::bench::threads_vs_one(cores, "du"));
    }
    return ok ? 0 : 1;
}
