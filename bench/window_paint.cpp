// The window from its start to a painted list at 2,000 and at 32,000 installed bundles, on a real
// X display (an Xvfb server this benchmark starts), against a bare Qt list (a QListView over a
// QStringListModel) of as many items from its start to its first paint, in alternating rounds
// in the same process: the window's own cost of scanning, shaping and painting its list over the
// floor of showing that many rows at all. Both must paint every row count: the window's list
// holds every bundle, the bare list every item. The window's own set-up (its pages, the service's
// first requests) is a fixed cost that the bare list has not, so the ratio is largest at the
// smaller size; it has no target of its own, and 5 only flags a regression.
#include "app/ui/application.h"
#include "app/ui/main_window.h"
#include "bench/bench_util.h"
#include "bench/list_size_seed.h"
#include "ui_Form_Pelm_Controller.h"

#include <QDir>
#include <QElapsedTimer>
#include <QListView>
#include <QStringListModel>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

constexpr const char* kDisplay = ":77";
constexpr const char* kSocket = "/tmp/.X11-unix/X77";

// Notes the first paint of a widget once ready() holds.
class PaintWatch : public QObject {
public:
    PaintWatch(QWidget* widget, std::function<bool()> ready)
        : widget_(widget), ready_(std::move(ready)) {
        widget_->installEventFilter(this);
    }
    bool painted() const { return painted_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget_ && event->type() == QEvent::Paint && !painted_ && ready_()) {
            painted_ = true;
        }
        return false;
    }

private:
    QWidget* widget_;
    std::function<bool()> ready_;
    bool painted_ = false;
};

// Runs the main loop until done() or the limit, sleeping between events as an application's loop
// does (a 5 ms timer wakes it), so that on one core it leaves the time it does not use to the
// background tasks it waits for.
template <class F>
bool wait_for(F done, int limit_ms) {
    QTimer wake;
    wake.setInterval(5);
    wake.start();
    QElapsedTimer wait;
    wait.start();
    while (!done() && wait.elapsed() < limit_ms) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return done();
}

// The window from its construction until its list, holding every bundle, has been painted.
bool window_round(int bundles) {
    cv::ui::Form_Pelm_Controller w;
    if (!w.awakeFromNib()) {
        return false;
    }
    QAbstractItemView* list = w.ui->mpu_ScrollVI;
    const PaintWatch watch(list->viewport(), [&] { return w.model()->rowCount() >= bundles; });
    w.show();
    w.start();
    return wait_for([&] { return watch.painted(); }, 120000);
}

// A bare list of as many items from its construction until its first paint with all of them.
bool bare_round(int items) {
    QStringList names;
    names.reserve(items);
    for (int i = 0; i < items; ++i) {
        names.push_back(QStringLiteral("Bench %1").arg(i, 5, 10, QLatin1Char('0')));
    }
    QStringListModel model(names);
    QListView view;
    view.setModel(&model);
    view.resize(900, 600);
    const PaintWatch watch(view.viewport(), [&] { return model.rowCount() >= items; });
    view.show();
    return wait_for([&] { return watch.painted(); }, 120000);
}

pid_t start_xvfb() {
    char* argv[] = {const_cast<char*>("/usr/bin/Xvfb"), const_cast<char*>(kDisplay),
                    const_cast<char*>("-screen"),       const_cast<char*>("0"),
                    const_cast<char*>("1280x1024x24"),  const_cast<char*>("-nolisten"),
                    const_cast<char*>("tcp"),           nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0) {
        return 0;
    }
    for (int i = 0; i < 500; ++i) {
        struct stat st {};
        if (::stat(kSocket, &st) == 0) {
            return pid;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (access("/.clearvane-world", F_OK) != 0) {
        std::fprintf(stderr, "window_paint: run inside the sandbox world (tools/bench)\n");
        return 2;
    }
    const pid_t xvfb = start_xvfb();
    if (xvfb == 0) {
        std::fprintf(stderr, "window_paint: cannot start Xvfb\n");
        return 2;
    }
    setenv("DISPLAY", kDisplay, 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    bool ok = true;
    {
        cv::ui::CustomNSApplication app(argc, argv);
        QDir().mkpath(QDir::homePath() + QStringLiteral("/Library/Application Support/Clearvane"));
        int seeded = 0;
        for (const int bundles : {cv::bench::scaled(2000), cv::bench::scaled(32000)}) {
            if (!cv::bench::seed_size_bundles(seeded, bundles)) {
                std::fprintf(stderr, "window_paint: cannot seed the bundles\n");
                ok = false;
                break;
            }
            seeded = bundles;
            // Warm: the first of each, so that both rounds find the caches as a second start does.
            bool ran = window_round(bundles) && bare_round(bundles);
            const auto [window_s, bare_s] = cv::bench::paired_median_seconds(
                cv::bench::rounds(5), [&] { ran &= window_round(bundles); },
                [&] { ran &= bare_round(bundles); });
            if (!ran) {
                cv::bench::check_failed("a list was not painted with every row");
                ok = false;
            }
            const std::string what =
                "window start to a painted list, " + cv::bench::count(bundles) + " bundles, Xvfb";
            ok &= cv::bench::report(what.c_str(), window_s, "bare Qt list of as many items", bare_s,
                                    5.0);
        }
    }
    ::kill(xvfb, SIGTERM);
    ::waitpid(xvfb, nullptr, 0);
    return ok ? 0 : 1;
}
