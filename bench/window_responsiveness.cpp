// The window while the size task of large-size mode runs over 2,000 bundles, on the offscreen
// platform: a timer on the main thread finds the longest stretch between its ticks while the
// size-scan window is up (the final listing, which closes it, is the step's own blocking work
// and is reported apart). Target: no stretch beyond 100 ms.
#include "app/ui/app_list.h"
#include "app/ui/application.h"
#include "app/ui/main_window.h"
#include "app/ui/windows.h"
#include "bench/bench_util.h"
#include "bench/list_size_seed.h"
#include "ui_Form_Pelm_Controller.h"
#include "ui_Form_Pelm_ShowScan_Controller.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

struct Round {
    double longest_ms = 0; // while the size-scan window is up
    double listing_ms = 0; // the stretch in which the final listing closed it
    int progress = 0;      // the bar's value at the end
    int maximum = 0;
};

Round measure(cv::ui::Form_Pelm_Controller& w) {
    for (const auto& [name, record] : w.mpu_dic_AllTargetInstalledAppInfo) {
        record->setMpu_ull_Size(0);
    }
    Round round;
    auto* scan = w.mpr_WC_ShowScan.get();
    QElapsedTimer clock;
    qint64 last = -1;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (last >= 0) {
            const double gap = static_cast<double>(now - last) / 1e6;
            if (scan->isVisible()) {
                round.longest_ms = std::max(round.longest_ms, gap);
            } else {
                round.listing_ms = std::max(round.listing_ms, gap);
            }
        }
        last = scan->isVisible() ? now : -1;
    });
    clock.start();
    tick.start();
    // The click's modal run returns once the task has closed the size-scan window.
    w.BnClick_LargeSzie();
    QCoreApplication::processEvents();
    tick.stop();
    round.progress = scan->ui->mpu_PBar_Scan->value();
    round.maximum = scan->ui->mpu_PBar_Scan->maximum();
    return round;
}

} // namespace

int main(int argc, char** argv) {
    if (access("/.clearvane-world", F_OK) != 0) {
        std::fprintf(stderr, "window_responsiveness: run inside the sandbox world (tools/bench)\n");
        return 2;
    }
    if (!cv::bench::seed_size_bundles()) {
        std::fprintf(stderr, "window_responsiveness: cannot seed the bundles\n");
        return 1;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    cv::ui::CustomNSApplication app(argc, argv);
    QDir().mkpath(QDir::homePath() + QStringLiteral("/Library/Application Support/Clearvane"));
    cv::ui::Form_Pelm_Controller w;
    if (!w.awakeFromNib()) {
        return 1;
    }
    w.show();
    w.start();
    // The first scan runs on the main queue: a blocking step of its own, not measured.
    QElapsedTimer wait;
    wait.start();
    while (w.model()->rowCount() < cv::bench::kSizeBundles && wait.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    if (w.model()->rowCount() < cv::bench::kSizeBundles) {
        std::fprintf(stderr, "window_responsiveness: the first scan did not list the bundles\n");
        return 1;
    }

    constexpr int kRounds = 3;
    double longest = 0;
    double listing = 0;
    bool ok = true;
    for (int i = 0; i < kRounds; ++i) {
        const Round r = measure(w);
        longest = std::max(longest, r.longest_ms);
        listing = std::max(listing, r.listing_ms);
        ok &= r.maximum == static_cast<int>(w.mpu_dic_AllTargetInstalledAppInfo.size()) &&
              r.progress == r.maximum;
    }
    if (!ok) {
        std::printf("the progress bar did not reach every entry\n");
    }
    std::printf("final listing of %d records: longest stretch %.1f ms\n", w.model()->rowCount(),
                listing);
    ok &= cv::bench::report("longest main-thread stretch during the size task", longest / 1e3,
                            "the 100 ms budget", 0.1, 1.0);
    return ok ? 0 : 1;
}
