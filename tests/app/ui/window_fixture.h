// What the window tests share: the world they run in (Lumen and Quill in /Applications, the
// support folder that skips the agreement), the main window opened on it, the addresses the
// windows open, and the holds that keep the background work where a test needs it. Each
// window_*_test.cpp is one test program of its own subject over it.
#pragma once

#include "app/ui/app_delegate.h"
#include "app/ui/app_list.h"
#include "app/ui/application.h"
#include "app/ui/main_window.h"
#include "app/ui/windows.h"
#include "app/work_threads.h"
#include "cv/build_settings.h"
#include "platform/dispatch/dispatch.h"
#include "tests/support/fixture.h"
#include "tests/support/ui/window_driver.h"
#include "ui_Form_Pelm_Controller.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMessageBox>
#include <QTest>
#include <condition_variable>
#include <memory>
#include <mutex>

using cv::test::window::runs_modally;
using cv::test::window::when;
using cv::ui::Form_Pelm_Controller;

inline const QString kBase = QString::fromLatin1(cv::settings::ServiceBaseURL);
inline const QString kMailSupport =
    QStringLiteral("mailto:") + QLatin1String(cv::settings::SupportEmail);

// Holds the size task and the analysis at their hold_at-th question whether to stop (and every
// later one) until released, counting them all: so a test can press Cancel while the work is
// known to be in the middle.
class WorkGate {
public:
    explicit WorkGate(int hold_at) : hold_at_(hold_at) {
        cv::ui::work_checkpoint = [this] { ask(); };
    }
    WorkGate(const WorkGate&) = delete;
    WorkGate& operator=(const WorkGate&) = delete;
    // The work has ended when its window has closed; none asks any more.
    ~WorkGate() {
        release();
        cv::ui::work_checkpoint = nullptr;
    }
    bool holding() {
        std::lock_guard lock(mutex_);
        return held_;
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    int asked() {
        std::lock_guard lock(mutex_);
        return asked_;
    }

private:
    void ask() {
        std::unique_lock lock(mutex_);
        if (++asked_ >= hold_at_ && !released_) {
            held_ = true;
            changed_.wait(lock, [this] { return released_; });
        }
    }
    const int hold_at_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int asked_ = 0;
    bool held_ = false;
    bool released_ = false;
};

// Holds every thread of the global queue until released (at the latest when it goes), so that
// a scan asked for meanwhile stays in flight for as long as the test needs.
class GlobalQueueHold {
public:
    GlobalQueueHold() : state_(std::make_shared<State>()) {
        for (unsigned i = 0; i < cv::dispatch::global_width(); ++i) {
            cv::dispatch::async_global([state = state_] {
                std::unique_lock lock(state->mutex);
                ++state->holding;
                state->changed.notify_all();
                state->changed.wait(lock, [&] { return state->released; });
            });
        }
    }
    GlobalQueueHold(const GlobalQueueHold&) = delete;
    GlobalQueueHold& operator=(const GlobalQueueHold&) = delete;
    ~GlobalQueueHold() { release(); }
    // Every thread is held: whatever is queued from now on waits.
    bool holding() const {
        return QTest::qWaitFor([this] {
            std::lock_guard lock(state_->mutex);
            return state_->holding == cv::dispatch::global_width();
        });
    }
    void release() {
        std::lock_guard lock(state_->mutex);
        state_->released = true;
        state_->changed.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        unsigned holding = 0;
        bool released = false;
    };
    std::shared_ptr<State> state_;
};

inline QString support_folder() {
    return QDir::homePath() + QStringLiteral("/Library/Application Support/Clearvane");
}

// Lumen and Quill in /Applications; the support folder that skips the agreement.
inline void make_world() {
    cv::test::require_world();
    cv::test::BundleSpec bundle_spec;
    // Lumen carries its own .icns icon.
    bundle_spec.strings = {{"CFBundleName", "Lumen"},
                           {"CFBundleIdentifier", "com.lumen"},
                           {"CFBundleIconFile", "AppIcon.icns"}};
    bundle_spec.icon = cv::test::IconSpec{};
    QVERIFY(cv::test::make_bundle("/Applications/Lumen.app", bundle_spec).ok());
    bundle_spec.icon.reset();
    // Quill names an icon file that is no image at all.
    bundle_spec.strings = {{"CFBundleName", "Quill"},
                           {"CFBundleIdentifier", "org.quill"},
                           {"CFBundleIconFile", "Broken.icns"}};
    bundle_spec.icon = cv::test::IconSpec{"Broken.icns", std::string("not an icon")};
    QVERIFY(cv::test::make_bundle("/Applications/Quill.app", bundle_spec).ok());
    // What the analysis of Quill finds: three folders, four files, one of them empty.
    // Quill is the larger bundle, though it comes second by name.
    QVERIFY(
        cv::test::write_file("/Applications/Quill.app/Contents/MacOS/Quill", std::string(3000, 'q'))
            .ok());
    QVERIFY(cv::test::write_file("/Applications/Quill.app/Contents/Resources/.keep", "").ok());
    // What removing Quill would take beyond its bundle (where the rating does not look), and a
    // name it must leave.
    QVERIFY(cv::test::write_file(QDir::homePath().toStdString() + "/Library/HTTPStorages/org.quill",
                                 "ten bytes\n")
                .ok());
    QVERIFY(cv::test::write_file(
                QDir::homePath().toStdString() + "/Library/HTTPStorages/org.quill.helper", "x")
                .ok());
    QVERIFY(QDir().mkpath(support_folder()));
}

// The addresses the windows open, whichever test opened them.
class OpensAddresses : public QObject {
protected:
    void catch_opened_addresses() {
        cv::ui::open_url = [this](const QString& url) { opened = url; };
    }
    QString opened;
};

// The base of the tests of parts on their own, without the main window. Qt Test calls the
// slots of a base class by name, and runs none of them as a test.
class WindowPartsFixture : public OpensAddresses {
    Q_OBJECT
private slots:
    void initTestCase() {
        make_world();
        catch_opened_addresses();
    }
};

// The base of the tests that start from the main window after its first scan has listed Lumen
// and Quill.
class MainWindowFixture : public OpensAddresses {
    Q_OBJECT
private slots:
    void initTestCase() {
        make_world();
        catch_opened_addresses();
    }
    void init() {
        window_ = std::make_unique<Form_Pelm_Controller>();
        QVERIFY(window_->awakeFromNib());
        window_->show();
        window_->start();
        QTRY_COMPARE(window_->model()->rowCount(), 2);
    }
    void cleanup() { window_.reset(); }

protected:
    // Waits until the list action's scan, read off the main thread, has been taken over.
    bool listed() const { return cv::test::window::listed(*window_); }
    // Half a second after the first scan the Removal Engine sheet opens by itself (this world has
    // no helper); while it is up the window takes no pointer.
    void dismiss_removal_engine_sheet() {
        QVERIFY(cv::test::window::close_removal_engine_sheet(*window_));
    }
    // A click on the list item of that row.
    void select(int row) { cv::test::window::click_row(*window_, row); }
    // The main window's alert while it is open.
    QMessageBox* shown_alert() const { return cv::test::window::shown_message(*window_, "alert"); }
    void close_alert() {
        if (QMessageBox* alert = window_->findChild<QMessageBox*>(QStringLiteral("alert"))) {
            alert->close();
        }
        QTRY_VERIFY(window_->findChild<QMessageBox*>(QStringLiteral("alert")) == nullptr);
    }
    QStringList names() const { return cv::test::window::names(*window_); }
    // Regular files below root, links not followed.
    static qint64 bundle_bytes(const QString& root) {
        qint64 total = 0;
        QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo info = it.nextFileInfo();
            total += info.isSymLink() ? 0 : info.size();
        }
        return total;
    }
    // The size text of a count between 1 KB and 1 MB.
    static QString kilobytes(qint64 bytes) {
        return QString::number(static_cast<double>(bytes) / 1024.0, 'f', 2) + QStringLiteral(" KB");
    }

    std::unique_ptr<Form_Pelm_Controller> window_;
};

// A test program's main: the application, then each test class in turn; the failures of all.
template <class Tests>
int run_window_test(int argc, char** argv) {
    Tests tests;
    return QTest::qExec(&tests, argc, argv);
}
template <class... Tests>
int run_window_tests(int argc, char** argv) {
    cv::ui::CustomNSApplication app(argc, argv);
    int failed = 0;
    ((failed += run_window_test<Tests>(argc, argv)), ...);
    return failed;
}
