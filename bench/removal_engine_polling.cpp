// The Removal Engine dialog polling while the installed helper is of another version, on the
// offscreen platform: every cycle's need-install check retires the helper and waits 1 s. A
// timer on the main thread finds the longest stretch between its ticks over three cycles with
// the dialog up, against the same stretch measured with the dialog closed. Target: no stretch
// beyond 100 ms.
#include "app/PelmAppDelegate.h"
#include "app/ui/app_list.h"
#include "app/ui/application.h"
#include "app/ui/main_window.h"
#include "app/ui/removal_engine_dialog.h"
#include "bench/bench_util.h"
#include "cv/build_settings.h"
#include "tests/support/fixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// The longest stretch between ticks of a 5 ms main-thread timer while running for ms, and
// whether the dialog was up the whole time.
double longest_stretch_ms(int ms) {
    QElapsedTimer clock;
    qint64 last = -1;
    double longest = 0;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (last >= 0) {
            longest = std::max(longest, static_cast<double>(now - last) / 1e6);
        }
        last = now;
    });
    clock.start();
    tick.start();
    while (clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    tick.stop();
    return longest;
}

} // namespace

int main(int argc, char** argv) {
    if (access("/.clearvane-world", F_OK) != 0) {
        std::fprintf(stderr,
                     "removal_engine_polling: run inside the sandbox world (tools/bench)\n");
        return 2;
    }
    // An installed job description of another version than the application's.
    const std::string job =
        std::string("/Library/LaunchDaemons/") + cv::settings::HelperLabel + ".plist";
    if (!cv::test::write_file(job, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist "
                                   "version=\"1.0\"><dict><key>DaemonServer Version</key>"
                                   "<string>0.1</string></dict></plist>\n")
             .ok()) {
        std::fprintf(stderr, "removal_engine_polling: cannot write %s\n", job.c_str());
        return 1;
    }
    // What one check costs off the main thread: the retirement and its 1 s wait.
    cv::PelmAppDelegate delegate;
    const double check =
        cv::bench::median_seconds(1, [&] { (void)delegate.mpu_IsNeedInstallDaemonServer(); });

    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    cv::ui::CustomNSApplication app(argc, argv);
    QDir().mkpath(QDir::homePath() + QStringLiteral("/Library/Application Support/Clearvane"));
    cv::ui::Form_Pelm_Controller w;
    if (!w.awakeFromNib()) {
        return 1;
    }
    w.show();
    const double closed =
        longest_stretch_ms(3 * cv::ui::Form_Pelm_ShowRSATip_Controller::kPollMilliseconds) / 1e3;
    w.BnClick_Settings();
    auto& dialog = *w.mpr_WC_ShowRSATip;
    const int before = dialog.shownCycles();
    const double open =
        longest_stretch_ms(3 * (cv::ui::Form_Pelm_ShowRSATip_Controller::kPollMilliseconds + 1000) +
                           500) /
        1e3;
    const int cycles = dialog.shownCycles() - before;
    bool ok = dialog.isVisible() && cycles >= 3 && check >= 1.0;
    std::printf("one need-install check with an older helper: %.0f ms (off the main thread); "
                "%d polling cycles shown; dialog closed: longest stretch %.1f ms\n",
                check * 1e3, cycles, closed * 1e3);
    if (!ok) {
        std::printf("visible %d, cycles %d\n", dialog.isVisible() ? 1 : 0, cycles);
        cv::bench::check_failed("the dialog did not poll as expected");
    }
    ok &= cv::bench::report("longest main-thread stretch while the dialog polls", open,
                            "the 100 ms budget", 0.1, 1.0);
    dialog.BnClick_Close();
    return ok ? 0 : 1;
}
