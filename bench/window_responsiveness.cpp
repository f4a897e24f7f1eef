// The window from start to the filled list, through the list actions (Refresh, Built-in, All, a
// search) and then through the size task of large-size mode, at 2,000 and at 32,000 bundles, with
// the vendor service answering the malware list slowly (2 seconds) and not at all, on the
// offscreen platform. A 5 ms timer on the main thread finds the longest stretch between its
// ticks, counted from start (the first list included) to the end of the final listing, also
// while the window is hidden behind the size-scan window. Then step 2 of an application whose
// leftover folder holds 400,000 files, from Run Analysis until its leftovers table is filled.
// Each step must also have done all its work: every bundle listed, or exactly those the switch
// or the search keeps, every leftover file counted. Target: no stretch beyond 50 ms.
#include "app/removal/leftover_sizes.h"
#include "app/ui/app_list.h"
#include "app/ui/application.h"
#include "app/ui/hover_controls.h"
#include "app/ui/leftovers_table.h"
#include "app/ui/main_window.h"
#include "app/ui/windows.h"
#include "bench/bench_util.h"
#include "bench/list_size_seed.h"
#include "tests/support/vendor_web.h"
#include "ui_Form_Pelm_Controller.h"
#include "ui_Form_Pelm_ShowAnalysis_Controller.h"
#include "ui_Form_Pelm_ShowScan_Controller.h"

#include <QDir>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace web = cv::test::web;

struct Round {
    double to_list_ms = 0;   // longest stretch from start until the list is filled
    double size_task_ms = 0; // longest stretch from the click to the end of the final listing
    std::vector<std::pair<const char*, double>> actions; // longest stretch of each list action
    double list_after_ms = 0;                            // when the list was filled, from start
    bool marked = false;                                 // the malware list had arrived by the end
    bool ok = false; // every bundle listed, the bar reached every entry
};

// Keeps the longest gap between ticks of a 5 ms main-thread timer.
class Stretches {
public:
    Stretches() {
        tick_.setInterval(5);
        QObject::connect(&tick_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            longest_ = std::max(longest_, static_cast<double>(now - last_) / 1e6);
            last_ = now;
        });
        clock_.start();
        tick_.start();
    }
    // The longest stretch since the last call, counting up to now.
    double take() {
        const qint64 now = clock_.nsecsElapsed();
        const double result = std::max(longest_, static_cast<double>(now - last_) / 1e6);
        longest_ = 0;
        last_ = now;
        return result;
    }
    double elapsed_ms() const { return static_cast<double>(clock_.nsecsElapsed()) / 1e6; }

private:
    QElapsedTimer clock_;
    QTimer tick_;
    qint64 last_ = 0;
    double longest_ = 0;
};

// Runs the main loop until done() or the limit. It sleeps between events as an application's
// loop does (the 5 ms timer wakes it), so that on one core it leaves the time it does not use
// to the tasks it waits for.
template <class F>
bool wait_for(F done, int limit_ms) {
    QElapsedTimer wait;
    wait.start();
    while (!done() && wait.elapsed() < limit_ms) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return done();
}

// A click on one of the window's buttons, as the pointer gives it.
void press(QWidget* button) {
    const QPointF at(button->width() / 2.0, button->height() / 2.0);
    QMouseEvent down(QEvent::MouseButtonPress, at, button->mapToGlobal(at), Qt::LeftButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(button, &down);
    QMouseEvent up(QEvent::MouseButtonRelease, at, button->mapToGlobal(at), Qt::LeftButton,
                   Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(button, &up);
}

// The search of the list actions, and how many of the seeded bundles ("Bench 00000" onwards)
// it must list: up to a thousand, "Bench 00000" to "Bench 00999".
const char* const kSearch = "bench 00";
int search_matches(int bundles) {
    int n = 0;
    for (int b = 0; b < bundles; ++b) {
        char name[32];
        std::snprintf(name, sizeof name, "bench %05d", b);
        n += std::string_view(name).find(kSearch) != std::string_view::npos ? 1 : 0;
    }
    return n;
}

Round measure(int bundles, bool answers) {
    Round round;
    cv::ui::Form_Pelm_Controller w;
    if (!w.awakeFromNib()) {
        return round;
    }
    w.show();
    Stretches stretches;
    w.start();
    const bool listed = wait_for([&] { return w.model()->rowCount() >= bundles; }, 120000);
    round.list_after_ms = stretches.elapsed_ms();
    // With a slow service the marks come after the list; they are part of the way to it.
    if (answers) {
        wait_for([&] { return w.mpu_bool_MalwareListLoaded(); }, 30000);
    }
    round.to_list_ms = stretches.take();
    round.marked = w.mpu_bool_MalwareListLoaded();

    // Each list action from its click until its list is filled, with what it must list.
    struct Action {
        const char* what;
        std::function<void()> click;
        int listed;
    };
    const Action actions[] = {
        {"Refresh", [&] { press(w.ui->mpu_BnRefresh); }, bundles},
        {"Built-in", [&] { press(w.ui->mpu_BnBuiltIn); }, 0},
        {"All", [&] { press(w.ui->mpu_BnAll); }, bundles},
        {"search",
         [&] {
             w.ui->mpu_TF_Search->setText(QString::fromLatin1(kSearch));
             press(w.ui->mpu_BnSearch);
         },
         search_matches(bundles)},
    };
    bool acted = listed;
    for (const Action& a : actions) {
        a.click();
        const bool done = wait_for(
            [&] { return !w.listScanRunning() && w.model()->rowCount() == a.listed; }, 120000);
        round.actions.emplace_back(a.what, stretches.take());
        if (!done) {
            std::printf("%s listed %d, not %d\n", a.what, w.model()->rowCount(), a.listed);
            acted = false;
        }
    }

    // The click's modal run returns once the task has closed the size-scan window.
    w.BnClick_LargeSzie();
    QCoreApplication::processEvents();
    round.size_task_ms = stretches.take();
    const auto* bar = w.mpr_WC_ShowScan->ui->mpu_PBar_Scan;
    round.ok = acted && w.model()->rowCount() == bundles &&
               bar->maximum() == static_cast<int>(w.mpu_dic_AllTargetInstalledAppInfo.size()) &&
               bar->value() == bar->maximum() && (!answers || round.marked);
    return round;
}

// The application of step 2's measurement, and its leftover folder: files of one byte each
// (set by truncation, so they cost inodes, not pages), a thousand to a folder.
const char* const kLeftoverApp = "/Applications/Leftover Bench.app";
const char* const kLeftoverName = "Leftover Bench";
const char* const kLeftoverId = "org.bench.leftovers";

bool seed_leftovers(int files) {
    cv::test::BundleSpec bundle_spec;
    bundle_spec.strings = {{"CFBundleName", kLeftoverName}, {"CFBundleIdentifier", kLeftoverId}};
    if (!cv::test::make_bundle(kLeftoverApp, bundle_spec).ok()) {
        return false;
    }
    const std::string home = QDir::homePath().toStdString();
    const std::string storages = home + "/Library/HTTPStorages";
    const std::string folder = storages + "/" + kLeftoverId;
    for (const std::string& dir : {home + "/Library", storages, folder}) {
        if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
            return false;
        }
    }
    for (int f = 0; f < files; ++f) {
        const std::string part = folder + "/part-" + std::to_string(f / 1000);
        if (f % 1000 == 0 && ::mkdir(part.c_str(), 0755) != 0) {
            return false;
        }
        if (!cv::bench::sized_file(part + "/file-" + std::to_string(f % 1000), 1)) {
            return false;
        }
    }
    return true;
}

struct StepTwo {
    double longest_ms = 0; // from Run Analysis until the leftovers table and the plan are shown
    bool ok = false;       // the one leftover listed with every file counted
};

StepTwo measure_step_two(int files) {
    StepTwo step;
    cv::ui::Form_Pelm_Controller w;
    if (!w.awakeFromNib()) {
        return step;
    }
    w.show();
    w.start();
    wait_for([&] { return !w.listScanRunning() && w.model()->rowCount() > 0; }, 120000);
    w.ui->mpu_TF_Search->setText(QString::fromLatin1(kLeftoverName));
    press(w.ui->mpu_BnSearch);
    if (!wait_for([&] { return !w.listScanRunning() && w.model()->rowCount() == 1; }, 120000)) {
        std::printf("the search for %s listed %d\n", kLeftoverName, w.model()->rowCount());
        return step;
    }
    w.ui->mpu_ScrollVI->selectionModel()->setCurrentIndex(w.model()->index(0),
                                                          QItemSelectionModel::ClearAndSelect);
    w.fun_Notification_InstalledAppSeled();
    Stretches stretches;
    // The click's modal run returns once the analysis has shown step 2.
    w.BnClick_RunAnalysis();
    const auto* leftovers = w.leftoversModel();
    const bool shown =
        wait_for([&] { return leftovers->rowCount() > 0 && w.analysedPlan().has_value(); }, 120000);
    step.longest_ms = stretches.take();
    const QString expected =
        QString::fromStdString(cv::leftovers_total_text(1, static_cast<std::uint64_t>(files), 0));
    step.ok = shown && leftovers->rowCount() == 1 &&
              w.ui->mpu_TF_SeledAnalyse_Leftovers->text() == expected;
    if (!step.ok) {
        std::printf("step 2 showed %d leftovers: %s\n", leftovers->rowCount(),
                    w.ui->mpu_TF_SeledAnalyse_Leftovers->text().toUtf8().constData());
    }
    return step;
}

} // namespace

int main(int argc, char** argv) {
    if (access("/.clearvane-world", F_OK) != 0) {
        std::fprintf(stderr, "window_responsiveness: run inside the sandbox world (tools/bench)\n");
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    cv::ui::CustomNSApplication app(argc, argv);
    QDir().mkpath(QDir::homePath() + QStringLiteral("/Library/Application Support/Clearvane"));
    const std::string list = web::kDb + "ml_list.txt";

    bool ok = true;
    int seeded = 0;
    // 2,000 and 32,000 at the main size.
    const int larger = cv::bench::scaled(32000);
    for (const int bundles : {cv::bench::scaled(2000), larger}) {
        if (!cv::bench::seed_size_bundles(seeded, bundles)) {
            std::fprintf(stderr, "window_responsiveness: cannot seed the bundles\n");
            return 1;
        }
        seeded = bundles;
        for (const bool answers : {true, false}) {
            web::control(R"({")" + list +
                         (answers ? R"(": {"delay": 2}})" : R"(": {"hang": true}})"));
            const Round r = measure(bundles, answers);
            const char* service = answers ? "service answering in 2 s" : "service not answering";
            std::printf("%d bundles, %s: list filled after %.0f ms, malware list %s\n", bundles,
                        service, r.list_after_ms, r.marked ? "arrived" : "not arrived");
            if (bundles == larger && !answers) {
                cv::bench::unit_cost("window start to the filled list", bundles, "bundle",
                                     r.list_after_ms / 1e3);
            }
            if (!r.ok) {
                cv::bench::check_failed("the list, the marks or the progress bar missed entries");
                ok = false;
            }
            char what[128];
            std::snprintf(what, sizeof what,
                          "longest main-thread stretch to the list, %d bundles, %s", bundles,
                          service);
            ok &= cv::bench::report_value(what, r.to_list_ms, "ms", 50);
            double longest = 0;
            std::string figures;
            for (const auto& [action, ms] : r.actions) {
                longest = std::max(longest, ms);
                char one[48];
                std::snprintf(one, sizeof one, "%s%s %.1f", figures.empty() ? "" : ", ", action,
                              ms);
                figures += one;
            }
            figures += " ms";
            std::snprintf(what, sizeof what,
                          "longest main-thread stretch in Refresh, Built-in, All and a search, %d "
                          "bundles, %s",
                          bundles, service);
            std::printf("%s: %s\n", what, figures.c_str());
            const bool met = longest <= 50;
            cv::bench::result_line(what, "ms", figures.c_str(), longest, 50, met);
            ok &= met;
            std::snprintf(what, sizeof what,
                          "longest main-thread stretch in the size task, %d bundles, %s", bundles,
                          service);
            ok &= cv::bench::report_value(what, r.size_task_ms, "ms", 50);
        }
    }

    const int files = cv::bench::scaled(400000);
    if (!seed_leftovers(files)) {
        std::fprintf(stderr, "window_responsiveness: cannot seed the leftovers\n");
        return 1;
    }
    const StepTwo step = measure_step_two(files);
    if (!step.ok) {
        cv::bench::check_failed("step 2's leftovers table missed the leftover or its files");
        ok = false;
    }
    char what[128];
    std::snprintf(what, sizeof what,
                  "longest main-thread stretch in step 2, %s leftover files, service not answering",
                  cv::bench::count(files).c_str());
    ok &= cv::bench::report_value(what, step.longest_ms, "ms", 50);
    web::control("{}\n");
    return ok ? 0 : 1;
}
