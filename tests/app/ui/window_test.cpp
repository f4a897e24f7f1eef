// The real main window on the offscreen platform, in the sandbox world as its user.
#include "app/analysis/lib_funs_UD.h"
#include "app/ui/analysis_table.h"
#include "app/ui/app_delegate.h"
#include "app/ui/app_list.h"
#include "app/ui/application.h"
#include "app/ui/hover_controls.h"
#include "app/ui/images.h"
#include "app/ui/main_window.h"
#include "app/ui/removal_engine_dialog.h"
#include "app/ui/windows.h"
#include "app/work_threads.h"
#include "cv/build_settings.h"
#include "platform/dispatch/dispatch.h"
#include "tests/support/fixture.h"
#include "ui_Form_Pelm_About_Controller.h"
#include "ui_Form_Pelm_Controller.h"
#include "ui_Form_Pelm_LoadEULA_Controller.h"
#include "ui_Form_Pelm_ShowAnalysis_Controller.h"
#include "ui_Form_Pelm_ShowDelete_Controller.h"
#include "ui_Form_Pelm_ShowRSATip_Controller.h"
#include "ui_Form_Pelm_ShowScan_Controller.h"
#include "ui_Form_Pelm_ShowUDTip_Controller.h"
#include "ui_Form_Pelm_UntrustedAppsTip_Controller.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <numbers>

using cv::ui::Form_Pelm_Controller;

namespace {

const QString kBase = QString::fromLatin1(cv::settings::ServiceBaseURL);
const QString kMailSupport = QStringLiteral("mailto:") + QLatin1String(cv::settings::SupportEmail);

// Runs act once, as soon as ready() holds; checked from the event loop, so also inside a modal
// run. Ends with context.
void when(QObject* context, std::function<bool()> ready, std::function<void()> act) {
    auto* poll = new QTimer(context);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll,
                     [poll, ready = std::move(ready), act = std::move(act)] {
                         if (!ready()) {
                             return;
                         }
                         poll->stop();
                         poll->deleteLater();
                         act();
                     });
    poll->start();
}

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

// w is shown and runs the application's modal loop.
bool runs_modally(const QWidget* w) {
    return w && w->isVisible() && QApplication::activeModalWidget() == w;
}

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

QString support_folder() {
    return QDir::homePath() + QStringLiteral("/Library/Application Support/Clearvane");
}

// Lumen and Quill in /Applications; the support folder that skips the agreement.
void make_world() {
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

} // namespace

// The addresses the windows open, whichever test opened them.
class OpensAddresses : public QObject {
protected:
    void catch_opened_addresses() {
        cv::ui::open_url = [this](const QString& url) { opened = url; };
    }
    QString opened;
};

// WCAG 2 contrast ratio of two opaque colours.
double contrast(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) {
            return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The mean contrast, pixel by pixel, between two pictures of the same control.
double mean_contrast(const QImage& a, const QImage& b) {
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int r = 0; r < x.height(); ++r) {
        for (int c = 0; c < x.width(); ++c) {
            sum += contrast(x.pixelColor(c, r), y.pixelColor(c, r));
        }
    }
    return sum / std::max(1, x.width() * x.height());
}

// The ink of a picture of a text: of its colours the one furthest from its most common one.
QColor ink(const QImage& picture) {
    const QImage img = picture.convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> count;
    for (int r = 0; r < img.height(); ++r) {
        for (int c = 0; c < img.width(); ++c) {
            ++count[img.pixel(c, r)];
        }
    }
    QRgb ground = 0;
    int most = 0;
    for (auto it = count.cbegin(); it != count.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            ground = it.key();
        }
    }
    QColor furthest(ground);
    for (auto it = count.cbegin(); it != count.cend(); ++it) {
        if (contrast(QColor(it.key()), QColor(ground)) > contrast(furthest, QColor(ground))) {
            furthest = QColor(it.key());
        }
    }
    return furthest;
}

// A control as its window draws it, over whatever lies behind it.
QImage drawn(QWidget* control) {
    QWidget* window = control->window();
    return window->grab(QRect(control->mapTo(window, QPoint()), control->size())).toImage();
}

// The control at rest and under the pointer, moved there and back onto away for real; hovered
// says when the control has taken the pointer's entry.
std::optional<std::pair<QImage, QImage>> rest_and_hover(QWidget* control, QWidget* away,
                                                        const std::function<bool()>& hovered) {
    QTest::mouseMove(away, QPoint(1, 1));
    if (!QTest::qWaitFor([&] { return !hovered(); })) {
        return std::nullopt;
    }
    const QImage rest = drawn(control);
    QTest::mouseMove(control, control->rect().center());
    if (!QTest::qWaitFor(hovered)) {
        return std::nullopt;
    }
    const QImage hover = drawn(control);
    QTest::mouseMove(away, QPoint(1, 1));
    return std::pair(rest, hover);
}

// A button under the pointer must stand out over its whole face: at least 1.5:1 on average
// between its two looks (the deeper fill of a filled button, the blue wash of an outlined one).
void check_button_hover(ImageView_BnInOut_Sel* button, QWidget* away) {
    const auto looks = rest_and_hover(button, away, [button] {
        return button->mpu_str_ShownImageName().endsWith(QStringLiteral("_H"));
    });
    QVERIFY2(looks, qPrintable(button->objectName() + QStringLiteral(" takes no pointer")));
    const double mean = mean_contrast(looks->first, looks->second);
    QVERIFY2(mean >= 1.5,
             qPrintable(button->objectName() + QLatin1Char(' ') + QString::number(mean, 'f', 2)));
}

// A focused button draws a ring that reads alone: the pixels that change by 3:1 or more between
// its unfocused and focused looks are at least as many as a line 2 pixels wide along its edge.
void check_focus_ring(ImageView_BnInOut_Sel* button) {
    QWidget* window = button->window();
    window->activateWindow();
    QTRY_VERIFY(window->isActiveWindow());
    button->clearFocus();
    QTRY_VERIFY(!button->hasFocus());
    const QImage plain = drawn(button).convertToFormat(QImage::Format_RGB32);
    button->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(button->hasFocus());
    const QImage focused = drawn(button).convertToFormat(QImage::Format_RGB32);
    int changed = 0;
    for (int r = 0; r < plain.height(); ++r) {
        for (int c = 0; c < plain.width(); ++c) {
            changed += contrast(plain.pixelColor(c, r), focused.pixelColor(c, r)) >= 3.0 ? 1 : 0;
        }
    }
    // The outline of a pill, or of a circle when it is as wide as high.
    const int longer = std::max(button->width(), button->height());
    const int shorter = std::min(button->width(), button->height());
    const double edge = 2.0 * (longer - shorter) + std::numbers::pi * shorter;
    QVERIFY2(changed >= 2.0 * edge,
             qPrintable(button->objectName() + QLatin1Char(' ') + QString::number(changed) +
                        QStringLiteral(" of ") + QString::number(2.0 * edge, 'f', 0)));
    button->clearFocus();
}

// Under the pointer a link's ink must change enough to read on its thin strokes: at least 2:1
// against its ink at rest, and still 4.5:1 against the page.
void check_link_hover(TextField_BnInOut_Sel* link, QWidget* away) {
    const auto looks = rest_and_hover(link, away, [link] { return link->font().underline(); });
    QVERIFY2(looks, qPrintable(link->objectName() + QStringLiteral(" takes no pointer")));
    const auto& [rest, hover] = *looks;
    const QColor page = QColor(rest.convertToFormat(QImage::Format_RGB32).pixel(0, 0));
    const QColor atRest = ink(rest);
    const QColor under = ink(hover);
    const QString what = link->objectName() + QStringLiteral(": ") + atRest.name() +
                         QStringLiteral(" to ") + under.name() + QStringLiteral(" on ") +
                         page.name();
    QVERIFY2(contrast(atRest, under) >= 2.0, qPrintable(what));
    QVERIFY2(contrast(under, page) >= 4.5, qPrintable(what));
}

// Every test starts from the main window after its first scan has listed Lumen and Quill.
class MainWindowTest : public OpensAddresses {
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

    void searchAlertsOnEmptyTextAndFiltersOtherwise() {
        auto& w = *window_;
        w.ui->mpu_TF_Search->setText(QStringLiteral("   "));
        QTest::mouseClick(w.ui->mpu_BnSearch, Qt::LeftButton);
        QTRY_VERIFY(shown_alert() != nullptr);
        const QMessageBox* alert = shown_alert();
        QCOMPARE(alert->text(), QStringLiteral("App name not entered."));
        QCOMPARE(alert->informativeText(),
                 QStringLiteral("You've not yet entered a keyword. Please enter the app name."));
        QCOMPARE(alert->windowModality(), Qt::WindowModal);
        QCOMPARE(w.model()->rowCount(), 2);
        QVERIFY(!w.listScanRunning());
        close_alert();

        w.ui->mpu_TF_Search->setText(QStringLiteral(" QUI "));
        QTest::mouseClick(w.ui->mpu_BnSearch, Qt::LeftButton);
        QTRY_COMPARE(w.model()->rowCount(), 1);
        QCOMPARE(w.model()->index(0).data().toString(), QStringLiteral("Quill"));
    }

    void runAnalysisWithoutASelectionAsksForOne() {
        auto& w = *window_;
        QTest::mouseClick(w.ui->mpu_BnRunAnalysis, Qt::LeftButton);
        QTRY_VERIFY(shown_alert() != nullptr);
        const QMessageBox* alert = shown_alert();
        QCOMPARE(alert->text(), QStringLiteral("Please select the app to proceed!"));
        QCOMPARE(alert->informativeText(),
                 QStringLiteral("You've not yet selected the app to be removed. Please select one "
                                "and then click Run Analysis to proceed."));
        QVERIFY(!w.mpr_WC_ShowAnalysis->isVisible());
        QCOMPARE(w.ui->mpu_TVI_UninstallStep->currentWidget()->objectName(),
                 QStringLiteral("Step_1"));
        close_alert();
    }

    void selectionFillsTheDetailPanelAndBuiltInClearsIt() {
        auto& w = *window_;
        QVERIFY(!w.detailShown());
        select(1);
        QTRY_VERIFY(w.detailShown());
        QCOMPARE(w.ui->mpu_TF_Seled_AppName->text(), QStringLiteral("Quill"));
        QCOMPARE(w.ui->mpu_TF_Seled_AppPublicer->text(), QStringLiteral("Publisher: org.quill"));
        QCOMPARE(w.ui->mpu_TF_Seled_AppVer->text(), QStringLiteral("Version: N/A"));
        const QString installed = w.ui->mpu_TF_Seled_AppInstalledTime->text();
        QVERIFY2(
            QRegularExpression(
                QStringLiteral("^Installation date: \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"))
                .match(installed)
                .hasMatch(),
            qPrintable(installed));

        QTest::mouseClick(w.ui->mpu_BnBuiltIn, Qt::LeftButton);
        QVERIFY(listed());
        QCOMPARE(w.model()->rowCount(), 0);
        QVERIFY(w.ui->mpu_Bn_Seled_AppMac->isChecked());
        QVERIFY(!w.detailShown());
        QTest::mouseClick(w.ui->mpu_BnAll, Qt::LeftButton);
        QVERIFY(listed());
        QCOMPARE(w.model()->rowCount(), 2);
        QVERIFY(!w.ui->mpu_Bn_Seled_AppMac->isChecked());
    }

    void runAnalysisShowsStepTwoWithTheDifficultyInItsColour() {
        auto& w = *window_;
        select(1);
        QTRY_VERIFY(w.detailShown());

        // While the work runs the main thread sits in the analysis window's modal run.
        bool modal = false;
        QString stage, name, counts;
        auto* analysis = w.mpr_WC_ShowAnalysis.get();
        when(
            analysis, [&] { return runs_modally(analysis); },
            [&] {
                modal = true;
                stage = analysis->ui->mpu_TF_Analysis_StageTip->text();
                name = analysis->ui->mpu_TF_Analysis_AppName->text();
                counts = analysis->ui->mpu_TF_Analysis_AppDirsFiles->text();
            });
        QTest::mouseClick(w.ui->mpu_BnRunAnalysis, Qt::LeftButton);
        QVERIFY(modal);
        QCOMPARE(stage, QStringLiteral("Analyzing at the first stage..."));
        QCOMPARE(name, QStringLiteral("Quill"));
        QCOMPARE(counts, QStringLiteral("Folders: 0  Files: 0"));
        QVERIFY(!analysis->isVisible());
        QCOMPARE(analysis->ui->mpu_TF_Analysis_StageTip->text(),
                 QStringLiteral("Analyzing at the third stage..."));

        QCOMPARE(w.ui->mpu_TVI_UninstallStep->currentWidget()->objectName(),
                 QStringLiteral("Step_2"));
        QCOMPARE(w.ui->mpu_TF_SeledAnalyse_AppName->text(), QStringLiteral("Quill"));
        // Quill's icon file is no image: its ordinary icon stands in, as in the list.
        QVERIFY(!w.ui->mpu_ImageV_SeledAnalyse_AppIcons->pixmap().isNull());
        QCOMPARE(w.ui->mpu_TS_SeledAnalyse_AppDirsFiles->text(),
                 QStringLiteral("Folders: 3   Files: 4   Size: ") +
                     kilobytes(bundle_bytes(QStringLiteral("/Applications/Quill.app"))));

        // The table: one row per file, each column the row's value under its identifier.
        auto* model = w.analysisModel();
        QCOMPARE(w.ui->mpu_TableV_SeledAnalyse_AppFiles->model(), model);
        QCOMPARE(model->rowCount(), 4);
        QStringList columns;
        for (int c = 0; c < model->columnCount(); ++c) {
            columns << model
                           ->headerData(c, Qt::Horizontal,
                                        cv::ui::AnalysisFilesModel::IdentifierRole)
                           .toString();
        }
        QCOMPARE(columns, (QStringList{"FileName", "FileSize", "FilePath"}));
        QStringList rows;
        for (int r = 0; r < model->rowCount(); ++r) {
            rows << model->index(r, 0).data().toString() + QLatin1Char('|') +
                        model->index(r, 1).data().toString() + QLatin1Char('|') +
                        model->index(r, 2).data().toString();
        }
        rows.sort();
        QCOMPARE(rows[0], QStringLiteral(".keep||../Contents/Resources"));
        QCOMPARE(rows[1], QStringLiteral("Broken.icns|11 Bytes|../Contents/Resources"));
        QCOMPARE(rows[3], QStringLiteral("Quill|2.93 KB|../Contents/MacOS"));

        // Beside it, what the removal would take beyond the bundle, with size and reason.
        auto* leftovers = w.leftoversModel();
        QCOMPARE(w.ui->mpu_TableV_SeledAnalyse_Leftovers->model(), leftovers);
        QTRY_COMPARE(leftovers->rowCount(), 1);
        const QString place = QDir::homePath() + QStringLiteral("/Library/HTTPStorages");
        QCOMPARE(leftovers->index(0, 0).data().toString(), place + QStringLiteral("/org.quill"));
        QCOMPARE(leftovers->index(0, 1).data().toString(), QStringLiteral("10 Bytes"));
        QCOMPARE(leftovers->index(0, 2).data().toString(),
                 QStringLiteral("whole identifier org.quill in ") + place);
        // The reason gets a share of the width, and both long texts are whole in their tips.
        auto* header = w.ui->mpu_TableV_SeledAnalyse_Leftovers->horizontalHeader();
        QCOMPARE(header->sectionResizeMode(2), QHeaderView::Stretch);
        for (const int column : {0, 2}) {
            QCOMPARE(leftovers->index(0, column).data(Qt::ToolTipRole).toString(),
                     leftovers->index(0, column).data().toString());
        }
        QCOMPARE(w.ui->mpu_TF_SeledAnalyse_Leftovers->text(),
                 QStringLiteral("Leftovers that will go: 1 item, 10 Bytes"));

        // No trace anywhere: Easy, drawn in exactly its colour rather than the window's
        // ink.
        auto* difficulty = w.ui->mpu_TS_SeledAnalyse_UninstallDifficulty;
        QCOMPARE(difficulty->text(), QStringLiteral("Uninstall Difficulty: Easy"));
        const QColor easy = QColor::fromRgbF(1.0f, 0.46875f, 0.0f);
        QCOMPARE(difficulty->palette().color(QPalette::WindowText), easy);
        const QImage shot = difficulty->grab().toImage().convertToFormat(QImage::Format_RGB32);
        int inked = 0;
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                inked += shot.pixel(x, y) == qRgb(255, 120, 0) ? 1 : 0;
            }
        }
        QVERIFY2(inked > 10, "the difficulty word is not drawn in its colour");
        // On its badge: the corner inside the rounding shows the badge's colour.
        QCOMPARE(QColor(shot.pixel(shot.width() / 2, 1)), cv::ui::difficulty_badge_color());

        QTest::mouseClick(w.ui->mpu_BnBacktoStep1, Qt::LeftButton);
        QCOMPARE(w.ui->mpu_TVI_UninstallStep->currentWidget()->objectName(),
                 QStringLiteral("Step_1"));
        QVERIFY(!w.detailShown());
        QVERIFY(listed());
        QCOMPARE(names(), (QStringList{"Lumen", "Quill"}));
        QVERIFY(!w.selectedRecord());
    }

    void detailShowsTheBundlesOwnIconElseTheSystemIcon() {
        auto& w = *window_;
        const auto pick = [&](int row) {
            select(row);
            QTRY_COMPARE(w.selectedRecord()->mpu_str_Name(),
                         w.model()->index(row).data().toString().toStdString());
        };
        auto* icon = w.ui->mpu_ImageV_Seled_AppIcons;
        pick(0); // Lumen: the fixture's gradient (red grows to the right, green downwards)
        QVERIFY(icon->property("cv_large").toBool());
        const QImage lumen = icon->pixmap().toImage();
        QVERIFY(!lumen.isNull());
        const QColor topLeft = lumen.pixelColor(2, 2);
        const QColor bottomRight = lumen.pixelColor(lumen.width() - 3, lumen.height() - 3);
        QVERIFY2(topLeft.red() < 40 && topLeft.green() < 40 && qAbs(topLeft.blue() - 0x80) < 8,
                 qPrintable(topLeft.name()));
        QVERIFY2(bottomRight.red() > 200 && bottomRight.green() > 200,
                 qPrintable(bottomRight.name()));
        pick(1); // Quill's icon file cannot be decoded: the system's icon for an application
        QVERIFY(w.selectedRecord()->mpu_image_LargeIcons() != nullptr); // named and present
        QVERIFY(!icon->property("cv_large").toBool());
        QVERIFY(!icon->pixmap().isNull());
    }

    void menuBarHasAboutAndQuitOnCtrlQ() {
        auto& w = *window_;
        auto* about = w.findChild<QAction*>(QStringLiteral("menuAbout"));
        auto* quit = w.findChild<QAction*>(QStringLiteral("menuQuit"));
        QVERIFY(about && quit);
        QVERIFY(w.menuBar()->actions().contains(
            w.findChild<QMenu*>(QStringLiteral("mainMenu"))->menuAction()));
        QCOMPARE(about->text(), QStringLiteral("About"));
        QCOMPARE(quit->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));

        // About opens the about window modally over the main window, like the top bar's button.
        auto* aboutWindow = w.mpr_WC_About.get();
        bool modal = false;
        when(
            aboutWindow, [&] { return runs_modally(aboutWindow); },
            [&] {
                modal = true;
                aboutWindow->reject();
            });
        about->trigger();
        QVERIFY(modal);

        // The action quits the application; here only that Ctrl+Q reaches it.
        QVERIFY(QObject::disconnect(quit, &QAction::triggered, qApp, nullptr));
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.activateWindow();
        QTRY_VERIFY(w.isActiveWindow());
        bool quitRequested = false;
        auto connection = connect(quit, &QAction::triggered, [&] { quitRequested = true; });
        QTest::keyClick(&w, Qt::Key_Q, Qt::ControlModifier);
        disconnect(connection);
        QVERIFY(quitRequested);
    }

    void aRecordWhoseBundleIsGoneIsNotAnalysedAndTheListRefreshes() {
        auto& w = *window_;
        cv::test::BundleSpec bundle;
        bundle.strings = {{"CFBundleName", "Ghost"}, {"CFBundleIdentifier", "org.ghost"}};
        QVERIFY(cv::test::make_bundle("/Applications/Ghost.app", bundle).ok());
        QTest::mouseClick(w.ui->mpu_BnRefresh, Qt::LeftButton);
        QVERIFY(listed());
        QCOMPARE(names(), (QStringList{"Ghost", "Lumen", "Quill"}));
        select(0);
        QTRY_VERIFY(w.detailShown());
        QVERIFY(QDir(QStringLiteral("/Applications/Ghost.app")).removeRecursively());

        QTest::mouseClick(w.ui->mpu_BnRunAnalysis, Qt::LeftButton);
        QTRY_VERIFY(shown_alert() != nullptr);
        QCOMPARE(shown_alert()->text(), QStringLiteral("\u201CGhost\u201D is no longer there."));
        QVERIFY(!w.mpr_WC_ShowAnalysis->isVisible());
        QCOMPARE(w.ui->mpu_TVI_UninstallStep->currentWidget()->objectName(),
                 QStringLiteral("Step_1"));
        // The list refreshes behind the alert.
        QVERIFY(listed());
        QCOMPARE(names(), (QStringList{"Lumen", "Quill"}));
        QVERIFY(!w.selectedRecord());
        QVERIFY(!w.detailShown());
        close_alert();
    }

    void modeButtonsShowTheModeInForce() {
        auto& w = *window_;
        const auto active = [&] {
            QStringList on;
            for (auto* b : {w.ui->mpu_BnAll, w.ui->mpu_BnBuiltIn, w.ui->mpu_BnLargeSize}) {
                if (b->isActive()) {
                    on << b->accessibleName();
                }
            }
            return on;
        };
        QCOMPARE(active(), QStringList{"All"});
        // The pressed look is drawn: the accent fills the active button, not the others.
        const auto accent = [](QWidget* b) {
            const QImage shot = b->grab().toImage().convertToFormat(QImage::Format_RGB32);
            int n = 0;
            for (int y = 0; y < shot.height(); ++y) {
                for (int x = 0; x < shot.width(); ++x) {
                    n += shot.pixel(x, y) == qRgb(0x3B, 0x6F, 0xE0) ? 1 : 0;
                }
            }
            return n;
        };
        QVERIFY(accent(w.ui->mpu_BnAll) > 200);
        QCOMPARE(accent(w.ui->mpu_BnBuiltIn), 0);

        QTest::mouseClick(w.ui->mpu_BnBuiltIn, Qt::LeftButton);
        QCOMPARE(active(), QStringList{"Built-in"});
        QVERIFY(listed());
        QCOMPARE(active(), QStringList{"Built-in"});
        QTest::mouseClick(w.ui->mpu_BnAll, Qt::LeftButton);
        QCOMPARE(active(), QStringList{"All"});
        QVERIFY(listed());
        QCOMPARE(active(), QStringList{"All"});
        auto* scan = w.mpr_WC_ShowScan.get();
        bool scanned = false;
        when(
            scan, [&] { return runs_modally(scan); }, [&] { scanned = true; });
        QTest::mouseClick(w.ui->mpu_BnLargeSize, Qt::LeftButton);
        QVERIFY(scanned);
        QCOMPARE(active(), QStringList{"Large size"});
        // A search keeps the size order, and so the mode.
        w.ui->mpu_TF_Search->setText(QStringLiteral("L"));
        QTest::mouseClick(w.ui->mpu_BnSearch, Qt::LeftButton);
        QCOMPARE(active(), QStringList{"Large size"});
        QTest::mouseClick(w.ui->mpu_BnRefresh, Qt::LeftButton);
        QVERIFY(listed());
        QCOMPARE(active(), QStringList{"All"});
    }

    void hintSaysWhatToDoAndAnEmptySearchSaysSoInTheList() {
        auto& w = *window_;
        auto* hint = w.ui->lbl_Hint;
        auto* list = w.ui->mpu_ScrollVI;
        QVERIFY2(hint->text().startsWith(QStringLiteral("Select an application")),
                 qPrintable(hint->text()));
        QVERIFY(list->emptyText().isEmpty());
        select(1);
        QTRY_VERIFY(w.detailShown());
        QVERIFY2(hint->text().contains(QStringLiteral("\u201CQuill\u201D is selected")),
                 qPrintable(hint->text()));

        // No match: the list says so in its middle, and the card of Quill, no longer listed,
        // stays with the selection.
        w.ui->mpu_TF_Search->setText(QStringLiteral("zzz"));
        QTest::keyClick(w.ui->mpu_TF_Search, Qt::Key_Return);
        // While the scan runs the list says nothing yet.
        QCOMPARE(list->emptyText(), QString());
        QVERIFY(listed());
        QCOMPARE(w.model()->rowCount(), 0);
        QCOMPARE(list->emptyText(), QStringLiteral("No application matches \u201Czzz\u201D."));
        QVERIFY(hint->text().startsWith(QStringLiteral("Change the search")));
        QVERIFY(w.detailShown());
        QVERIFY(w.selectedRecord());
        QCOMPARE(w.selectedRecord()->mpu_str_Name(), std::string("Quill"));
        QCOMPARE(w.ui->mpu_TF_Seled_AppName->text(), QStringLiteral("Quill"));
        const QImage shot =
            list->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        int inked = 0;
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                inked += qGray(shot.pixel(x, y)) < 160 ? 1 : 0;
            }
        }
        QVERIFY2(inked > 50, "the empty list draws no message");

        QTest::mouseClick(w.ui->mpu_BnRefresh, Qt::LeftButton);
        QVERIFY(listed());
        QCOMPARE(w.model()->rowCount(), 2);
        QVERIFY(list->emptyText().isEmpty());
        QVERIFY(hint->text().startsWith(QStringLiteral("Select an application")));
        // The refresh clears the selection: Run Analysis then asks for one rather than
        // analysing Quill.
        QVERIFY(!w.selectedRecord());
        QVERIFY(!w.detailShown());
    }

    void cardFollowsTheSelectedRecordThroughASearch() {
        auto& w = *window_;
        select(1);
        QTRY_VERIFY(w.detailShown());
        QCOMPARE(w.ui->lbl_Seled_AppPath->text(),
                 QStringLiteral("Location: /Applications/Quill.app"));
        QVERIFY(w.ui->lbl_Seled_AppSize->isHidden()); // not measured yet

        // Quill moves to the first row: still selected, highlighted there, and its analysis
        // writes its figures on it, not on whatever took its old row.
        w.ui->mpu_TF_Search->setText(QStringLiteral("qui"));
        QTest::mouseClick(w.ui->mpu_BnSearch, Qt::LeftButton);
        QVERIFY(listed());
        QCOMPARE(w.model()->rowCount(), 1);
        QVERIFY(w.detailShown());
        QCOMPARE(w.selectedRecord()->mpu_str_Name(), std::string("Quill"));
        QCOMPARE(::PelmAppDelegate::shared().mpu_view_Selected.row(), 0);

        // A search that lists only Lumen keeps Quill selected, on its card, highlighted nowhere;
        // its analysis is Quill's and writes no figures on Lumen, which took its row.
        w.ui->mpu_TF_Search->setText(QStringLiteral("lum"));
        QTest::mouseClick(w.ui->mpu_BnSearch, Qt::LeftButton);
        QVERIFY(listed());
        QCOMPARE(names(), QStringList{"Lumen"});
        QVERIFY(w.detailShown());
        QVERIFY(w.selectedRecord());
        QCOMPARE(w.selectedRecord()->mpu_str_Name(), std::string("Quill"));
        QCOMPARE(w.ui->mpu_TF_Seled_AppName->text(), QStringLiteral("Quill"));
        QCOMPARE(w.ui->lbl_Seled_AppPath->text(),
                 QStringLiteral("Location: /Applications/Quill.app"));
        QVERIFY(!::PelmAppDelegate::shared().mpu_view_Selected.isValid());
        const cv::AppRecord lumen = w.mpu_array_TargetInstalledAppInfo.front();
        QTest::mouseClick(w.ui->mpu_BnRunAnalysis, Qt::LeftButton);
        QTRY_COMPARE(w.ui->mpu_TVI_UninstallStep->currentWidget()->objectName(),
                     QStringLiteral("Step_2"));
        QCOMPARE(w.ui->mpu_TF_SeledAnalyse_AppName->text(), QStringLiteral("Quill"));
        QCOMPARE(w.ui->mpu_TS_SeledAnalyse_AppDirsFiles->text().left(21),
                 QStringLiteral("Folders: 3   Files: 4"));
        QCOMPARE(lumen->mpu_str_DirCount(), std::string("N/A"));
        QCOMPARE(lumen->mpu_str_Size(), std::string("N/A"));
    }

    void keyboardMovesTheSelectionAndReturnAnalyses() {
        auto& w = *window_;
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.windowIcon().isNull(), false);
        // Every image button takes focus and names itself.
        for (auto* b : w.findChildren<ImageView_BnInOut_Sel*>()) {
            QCOMPARE(b->focusPolicy(), Qt::StrongFocus);
            QVERIFY2(!b->toolTip().isEmpty(), qPrintable(b->objectName()));
            QCOMPARE(b->accessibleName(), b->toolTip());
        }
        QCOMPARE(w.ui->mpu_BnRunAnalysis->accessibleName(), QStringLiteral("Run Analysis"));
        // Space on a focused mode button presses it.
        w.ui->mpu_BnBuiltIn->setFocus();
        QTest::keyClick(w.ui->mpu_BnBuiltIn, Qt::Key_Space);
        QVERIFY(listed());
        QCOMPARE(w.model()->rowCount(), 0);
        w.ui->mpu_BnAll->setFocus();
        QTest::keyClick(w.ui->mpu_BnAll, Qt::Key_Return);
        QVERIFY(listed());
        QCOMPARE(w.model()->rowCount(), 2);

        auto* list = w.ui->mpu_ScrollVI;
        list->setFocus();
        const auto key = [&](Qt::Key k, const char* expected) {
            QTest::keyClick(list, k);
            QVERIFY(w.selectedRecord());
            QCOMPARE(w.selectedRecord()->mpu_str_Name(), std::string(expected));
        };
        key(Qt::Key_Home, "Lumen");
        key(Qt::Key_Right, "Quill");
        key(Qt::Key_Left, "Lumen");
        key(Qt::Key_End, "Quill");
        QVERIFY(w.detailShown());
        QCOMPARE(w.ui->mpu_TF_Seled_AppName->text(), QStringLiteral("Quill"));

        auto* analysis = w.mpr_WC_ShowAnalysis.get();
        bool modal = false;
        when(
            analysis, [&] { return runs_modally(analysis); }, [&] { modal = true; });
        QTest::keyClick(list, Qt::Key_Return);
        QVERIFY(modal);
        QTRY_COMPARE(w.ui->mpu_TVI_UninstallStep->currentWidget()->objectName(),
                     QStringLiteral("Step_2"));
        QCOMPARE(w.ui->mpu_TF_SeledAnalyse_AppName->text(), QStringLiteral("Quill"));
        QTest::mouseClick(w.ui->mpu_BnBacktoStep1, Qt::LeftButton);
        QVERIFY(listed());

        // A double-click on an item analyses it too.
        modal = false;
        when(
            analysis, [&] { return runs_modally(analysis); }, [&] { modal = true; });
        const QPoint lumen = list->visualRect(w.model()->index(0)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, lumen);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, lumen);
        QVERIFY(modal);
        QTRY_COMPARE(w.ui->mpu_TF_SeledAnalyse_AppName->text(), QStringLiteral("Lumen"));
    }

    void largeSizeRunsItsProgressModallyThenOrdersBySize() {
        auto& w = *window_;
        QCOMPARE(names(), (QStringList{"Lumen", "Quill"}));

        auto* scan = w.mpr_WC_ShowScan.get();
        auto* bar = scan->ui->mpu_PBar_Scan;
        bool modal = false;
        int maximum = -1;
        when(
            scan, [&] { return runs_modally(scan); },
            [&] {
                modal = true;
                maximum = bar->maximum();
            });
        QTest::mouseClick(w.ui->mpu_BnLargeSize, Qt::LeftButton);
        QVERIFY(modal);
        QCOMPARE(maximum, 2); // the entries of the name map
        QCOMPARE(bar->value(), 2);
        QVERIFY(!scan->isVisible());

        QCOMPARE(names(), (QStringList{"Quill", "Lumen"}));
        const auto sizeText = [&](int row) {
            return w.model()->index(row).data(cv::ui::InstalledAppsModel::SizeTextRole).toString();
        };
        QCOMPARE(sizeText(0), kilobytes(bundle_bytes(QStringLiteral("/Applications/Quill.app"))));
        QCOMPARE(sizeText(1), kilobytes(bundle_bytes(QStringLiteral("/Applications/Lumen.app"))));

        // A search keeps the size order; Refresh goes back to names.
        w.ui->mpu_TF_Search->setText(QStringLiteral("L"));
        QTest::mouseClick(w.ui->mpu_BnSearch, Qt::LeftButton);
        QCOMPARE(names(), (QStringList{"Quill", "Lumen"}));
        QTest::mouseClick(w.ui->mpu_BnRefresh, Qt::LeftButton);
        QVERIFY(listed());
        QCOMPARE(names(), (QStringList{"Lumen", "Quill"}));
    }

    // Cancel (or Escape) in the middle of the size scan: the walk ends at its next file, the
    // list keeps its order and no record learns a size; a later scan measures them all.
    void cancelDuringTheSizeScanLeavesTheListAsItWas_data() {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Cancel") << false;
        QTest::newRow("Escape") << true;
    }
    void cancelDuringTheSizeScanLeavesTheListAsItWas() {
        QFETCH(bool, escape);
        auto& w = *window_;
        const QStringList before = names();
        auto* scan = w.mpr_WC_ShowScan.get();
        QCOMPARE(scan->cancelButton()->text(), QStringLiteral("Cancel"));
        int stopped_at = 0;
        {
            WorkGate gate(3);
            bool stayed = false;
            bool asked_once = false;
            when(
                // Shown, not necessarily the modal one: the Removal Engine dialog may have
                // opened over the main window since the start.
                scan, [&] { return scan->isVisible() && gate.holding(); },
                [&] {
                    if (escape) {
                        QTest::keyClick(scan, Qt::Key_Escape);
                    } else {
                        QTest::mouseClick(scan->cancelButton(), Qt::LeftButton);
                    }
                    // Up until the work has stopped, and asked only once.
                    stayed = scan->isVisible();
                    asked_once = !scan->cancelButton()->isEnabled();
                    gate.release();
                });
            QTest::mouseClick(w.ui->mpu_BnLargeSize, Qt::LeftButton);
            QVERIFY(stayed);
            QVERIFY(asked_once);
            stopped_at = gate.asked();
        }
        QVERIFY(!scan->isVisible());
        QCOMPARE(names(), before);
        for (const auto& [name, record] : w.mpu_dic_AllTargetInstalledAppInfo) {
            QCOMPARE(record->mpu_ull_Size(), std::uint64_t{0});
            QCOMPARE(record->mpu_str_ExactSize(), std::string());
        }
        QVERIFY(w.ui->mpu_BnAll->isActive());
        QVERIFY(!w.ui->mpu_BnLargeSize->isActive());
        // Each walking thread asked once more at most.
        const int threads = static_cast<int>(std::min(2u, cv::work_threads()));
        QVERIFY2(stopped_at <= 2 + threads, qPrintable(QString::number(stopped_at)));

        // Nothing held: the whole walk asks more than the stopped one did, and sizes the list.
        WorkGate counter(INT_MAX);
        QTest::mouseClick(w.ui->mpu_BnLargeSize, Qt::LeftButton);
        QCOMPARE(names(), (QStringList{"Quill", "Lumen"}));
        QVERIFY2(counter.asked() > stopped_at, qPrintable(QString::number(counter.asked())));
    }

    // Cancel (or Escape) while the analysis walks the bundle or still pauses before it: the
    // analysis ends, the record learns nothing, the list and the selection stay, step 1 stays.
    void cancelDuringAnAnalysisKeepsNothingOfIt_data() {
        QTest::addColumn<int>("hold_at");
        QTest::addColumn<bool>("escape");
        QTest::newRow("Cancel in the walk") << 2 << false;
        QTest::newRow("Escape in the walk") << 2 << true;
        QTest::newRow("Escape in the pause") << INT_MAX << true;
    }
    void cancelDuringAnAnalysisKeepsNothingOfIt() {
        QFETCH(int, hold_at);
        QFETCH(bool, escape);
        auto& w = *window_;
        select(1);
        QTRY_VERIFY(w.detailShown());
        const cv::AppRecord quill = w.selectedRecord();
        auto* analysis = w.mpr_WC_ShowAnalysis.get();
        int stopped_at = 0;
        {
            WorkGate gate(hold_at);
            bool stayed = false;
            when(
                analysis,
                [&] { return analysis->isVisible() && (hold_at == INT_MAX || gate.holding()); },
                [&] {
                    if (escape) {
                        QTest::keyClick(analysis, Qt::Key_Escape);
                    } else {
                        QTest::mouseClick(analysis->cancelButton(), Qt::LeftButton);
                    }
                    stayed = analysis->isVisible();
                    gate.release();
                });
            QTest::mouseClick(w.ui->mpu_BnRunAnalysis, Qt::LeftButton);
            QVERIFY(stayed);
            stopped_at = gate.asked();
        }
        QVERIFY(!analysis->isVisible());
        QCOMPARE(w.ui->mpu_TVI_UninstallStep->currentWidget()->objectName(),
                 QStringLiteral("Step_1"));
        QCOMPARE(names(), (QStringList{"Lumen", "Quill"}));
        QCOMPARE(w.selectedRecord(), quill);
        QVERIFY(w.detailShown());
        QCOMPARE(quill->mpu_str_Size(), std::string("N/A"));
        QCOMPARE(quill->mpu_str_DirCount(), std::string("N/A"));
        QCOMPARE(quill->mpu_str_FileCount(), std::string("N/A"));
        QCOMPARE(w.analysisModel()->rowCount(), 0);
        const int threads = static_cast<int>(cv::work_threads());
        const int held = hold_at == INT_MAX ? 0 : hold_at;
        QVERIFY2(stopped_at <= held + threads, qPrintable(QString::number(stopped_at)));

        // The next analysis runs whole: its Cancel is offered again and not pressed.
        WorkGate counter(INT_MAX);
        bool offered = false;
        when(
            analysis, [&] { return analysis->isVisible(); },
            [&] { offered = analysis->cancelButton()->isEnabled(); });
        QTest::mouseClick(w.ui->mpu_BnRunAnalysis, Qt::LeftButton);
        QVERIFY(offered);
        QTRY_COMPARE(w.ui->mpu_TVI_UninstallStep->currentWidget()->objectName(),
                     QStringLiteral("Step_2"));
        QCOMPARE(quill->mpu_str_FileCount(), std::string("4"));
        QVERIFY(counter.asked() > stopped_at);
    }

    void ctrlASelectsTheSearchText() {
        auto& w = *window_;
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.ui->mpu_TF_Search->setText(QStringLiteral("lumen"));
        w.ui->mpu_TF_Search->deselect();
        w.activateWindow();
        w.ui->mpu_TF_Search->setFocus();
        QTRY_VERIFY(w.ui->mpu_TF_Search->hasFocus());
        QTest::keyClick(w.ui->mpu_TF_Search, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(w.ui->mpu_TF_Search->selectedText(), QStringLiteral("lumen"));
    }

    // Every hover button of the main window shows its normal image, swaps to its "_H" twin
    // under the pointer with the hand cursor, and back with the arrow.
    void mainWindowButtonsCarryTheirImagesAndShowHoverAndFocus_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("image");
        QTest::newRow("reviews") << "mpu_BnReviews"
                                 << ""
                                 << "Bn_Reviews";
        QTest::newRow("about") << "mpu_BnAbout"
                               << ""
                               << "Bn_About";
        QTest::newRow("settings") << "mpu_BnSettings"
                                  << ""
                                  << "Bn_Settings";
        QTest::newRow("search") << "mpu_BnSearch"
                                << "Step_1"
                                << "Bn_Search";
        QTest::newRow("all") << "mpu_BnAll"
                             << "Step_1"
                             << "Bn_All";
        QTest::newRow("built-in") << "mpu_BnBuiltIn"
                                  << "Step_1"
                                  << "Bn_BuiltIn";
        QTest::newRow("large size") << "mpu_BnLargeSize"
                                    << "Step_1"
                                    << "Bn_LargeSize";
        QTest::newRow("refresh") << "mpu_BnRefresh"
                                 << "Step_1"
                                 << "Bn_Refresh";
        QTest::newRow("run analysis") << "mpu_BnRunAnalysis"
                                      << "Step_1"
                                      << "Bn_RunAnalysis";
        QTest::newRow("back to step 1") << "mpu_BnBacktoStep1"
                                        << "Step_2"
                                        << "Bn_BacktoStep1";
        QTest::newRow("complete uninstall") << "mpu_BnCompleteUninstall"
                                            << "Step_2"
                                            << "Bn_CompleteUninstall";
        QTest::newRow("back to the list") << "mpu_BnStepUSBackToAnalysis"
                                          << "Step_US"
                                          << "Bn_BacktoInterface";
    }
    void mainWindowButtonsCarryTheirImagesAndShowHoverAndFocus() {
        QFETCH(QString, button);
        QFETCH(QString, page);
        QFETCH(QString, image);
        auto& w = *window_;
        if (!page.isEmpty()) {
            w.show_step(page.toLatin1().constData());
        }
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* b = w.findChild<ImageView_BnInOut_Sel*>(button);
        QVERIFY(b);
        // The button sits on its own step (or in the top bar, outside every step).
        QWidget* onPage = nullptr;
        for (QWidget* p = b->parentWidget(); p; p = p->parentWidget()) {
            if (p->parentWidget() &&
                p->parentWidget()->parentWidget() == w.ui->mpu_TVI_UninstallStep) {
                onPage = p;
            }
        }
        QCOMPARE(onPage ? onPage->objectName() : QString(), page);
        QTRY_VERIFY(b->isVisible());
        dismiss_removal_engine_sheet();
        QCOMPARE(b->mpu_str_ShownImageName(), image);
        QTest::mouseMove(b, b->rect().center());
        QTRY_COMPARE(b->mpu_str_ShownImageName(), image + QStringLiteral("_H"));
        QCOMPARE(b->cursor().shape(), Qt::PointingHandCursor);
        QTest::mouseMove(w.ui->lbl_Title, w.ui->lbl_Title->rect().center());
        QTRY_COMPARE(b->mpu_str_ShownImageName(), image);
        QCOMPARE(b->cursor().shape(), Qt::ArrowCursor);
        // And the change is plain to see, the mode in force (All at start) included; so is focus.
        check_button_hover(b, w.ui->lbl_Title);
        check_focus_ring(b);
    }

    // Both links of the main window: the difficulty's on step 2's card, the update's on the dark
    // top bar.
    void mainWindowLinksTurnADeeperInkUnderThePointer_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("page");
        QTest::newRow("what is uninstall difficulty") << "mpu_TF_UDTip"
                                                      << "Step_2";
        QTest::newRow("newer version") << "mpu_TF_CanUpdateInfo"
                                       << "Step_1";
    }
    void mainWindowLinksTurnADeeperInkUnderThePointer() {
        QFETCH(QString, link);
        QFETCH(QString, page);
        auto& w = *window_;
        w.show_step(page.toLatin1().constData());
        auto* l = w.findChild<TextField_BnInOut_Sel*>(link);
        QVERIFY(l);
        l->show(); // the update link waits for a newer version
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        dismiss_removal_engine_sheet();
        check_link_hover(l, w.ui->lbl_Title);
    }

    // The same item twice announces once; another item moves the highlight and announces again.
    // A search that no longer lists the selection keeps it, with its panel; only the highlight
    // goes.
    void listItemAnnouncesNewClicksOnlyAndSearchKeepsASelectionItNoLongerLists() {
        auto& w = *window_;
        QSignalSpy posted(w.ui->mpu_ScrollVI,
                          &CollectionView_InstalledApps::Notification_InstalledAppSeled);
        select(1);
        select(1);
        QCOMPARE(posted.count(), 1);
        QCOMPARE(PelmAppDelegate::shared().mpu_view_Selected.row(), 1);
        select(0);
        QCOMPARE(posted.count(), 2);
        QCOMPARE(PelmAppDelegate::shared().mpu_view_Selected.row(), 0);
        QCOMPARE(w.ui->mpu_TF_Seled_AppName->text(), QStringLiteral("Lumen"));

        w.ui->mpu_TF_Search->setText(QStringLiteral("quill"));
        QTest::keyClick(w.ui->mpu_TF_Search, Qt::Key_Return); // Enter searches too
        QVERIFY(listed());
        QCOMPARE(names(), QStringList{"Quill"});
        QVERIFY(w.detailShown());
        QVERIFY(w.selectedRecord());
        QCOMPARE(w.selectedRecord()->mpu_str_Name(), std::string("Lumen"));
        QCOMPARE(w.ui->mpu_TF_Seled_AppName->text(), QStringLiteral("Lumen"));
        QVERIFY(!PelmAppDelegate::shared().mpu_view_Selected.isValid());
        QCOMPARE(w.ui->mpu_ScrollVI->selectionModel()->selectedIndexes().size(), 0);
    }

    // Leaving the success page sweeps empty folders out of /Applications and rebuilds the list.
    void successPageBackSweepsEmptyFoldersAndShowsTheList() {
        auto& w = *window_;
        QVERIFY(QDir().mkpath(QStringLiteral("/Applications/Left Behind")));
        QVERIFY(cv::test::write_file("/Applications/Kept/readme.txt", "kept").ok());
        w.set_background("Main_bg_Step3");
        w.show_step("Step_US");
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTest::mouseClick(w.ui->mpu_BnStepUSBackToAnalysis, Qt::LeftButton);
        // The sweep runs just before the scan reads the folders.
        QVERIFY(listed());
        QVERIFY(!QFileInfo::exists(QStringLiteral("/Applications/Left Behind")));
        QVERIFY(QFileInfo::exists(QStringLiteral("/Applications/Kept/readme.txt")));
        QCOMPARE(w.ui->mpu_TVI_UninstallStep->currentWidget()->objectName(),
                 QStringLiteral("Step_1"));
        QCOMPARE(w.ui->mpu_iv_MainBg->property("cv_image").toString(), QStringLiteral("Main_bg"));
        QCOMPARE(w.model()->rowCount(), 2);
        QVERIFY(!w.detailShown());
        QVERIFY(QDir(QStringLiteral("/Applications/Kept")).removeRecursively());
    }

    void difficultyExplanationOpensAsASheetAndEndsOnIt() {
        auto& w = *window_;
        QTest::mouseClick(w.ui->mpu_TF_UDTip, Qt::LeftButton);
        auto* tip = w.mpr_WC_ShowUDTip.get();
        QTRY_VERIFY(tip->isVisible());
        QCOMPARE(tip->windowModality(), Qt::WindowModal);
        QTest::mouseClick(tip->ui->Bn_Yes, Qt::LeftButton);
        QTRY_VERIFY(!tip->isVisible());
    }

    // The update link starts hidden with its text, readable on the dark top bar, and opens the
    // download page.
    void updateLinkStartsHiddenAndOpensTheDownloadPage() {
        auto& w = *window_;
        QCOMPARE(w.ui->mpu_TF_UDTip->text(), QStringLiteral("What is Uninstall Difficulty"));
        auto* link = w.ui->mpu_TF_CanUpdateInfo;
        QVERIFY(link->isHidden());
        QCOMPARE(link->text(), QStringLiteral("Newer version available. Click here to download!"));
        const QColor ink = link->palette().color(QPalette::WindowText);
        QVERIFY2(ink.lightness() > 160, qPrintable(ink.name()));
        link->show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTest::mouseClick(link, Qt::LeftButton, {}, link->rect().center());
        QCOMPARE(opened, kBase + QStringLiteral("/download.html"));
    }

    // Lumen's own icon fills its file; Quill's file is no image, so the generic application icon
    // stands in: both are drawn at one size on one line.
    void listDrawsRealAndGenericIconsAtOneSizeOnOneLine() {
        auto& w = *window_;
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        dismiss_removal_engine_sheet();
        QTest::mouseMove(w.ui->lbl_Title, QPoint(1, 1)); // no tile under the pointer
        auto* list = w.ui->mpu_ScrollVI;
        QTRY_VERIFY(!(list->viewport()->underMouse()));
        const QImage shot =
            list->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const auto drawnIcon = [&](int row) {
            // What differs from the tile's ground above its name.
            const QRect tile = list->visualRect(w.model()->index(row));
            const QColor ground = shot.pixelColor(tile.topLeft() + QPoint(1, 1));
            QRect box;
            for (int y = tile.top(); y < tile.top() + 52; ++y) {
                for (int x = tile.left(); x <= tile.right(); ++x) {
                    const QColor c = shot.pixelColor(x, y);
                    const int d = std::max({std::abs(c.red() - ground.red()),
                                            std::abs(c.green() - ground.green()),
                                            std::abs(c.blue() - ground.blue())});
                    box |= d > 24 ? QRect(x, y, 1, 1) : QRect();
                }
            }
            return box.translated(-tile.topLeft());
        };
        QCOMPARE(w.model()->index(0).data().toString(), QStringLiteral("Lumen"));
        const QRect real = drawnIcon(0);
        const QRect generic = drawnIcon(1);
        QCOMPARE(real.size(), QSize(40, 40));
        QCOMPARE(generic.size(), real.size());
        QCOMPARE(generic.topLeft(), real.topLeft());
    }

    // Each list action reads the bundles off the main thread; what it then lists, the name map
    // and the tested names are what one synchronous full scan gives.
    void listActionsListWhatASynchronousScanLists_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("search");
        QTest::addColumn<bool>("appleOnly");
        QTest::newRow("refresh") << "mpu_BnRefresh" << QString() << false;
        QTest::newRow("built-in") << "mpu_BnBuiltIn" << QString() << true;
        QTest::newRow("all") << "mpu_BnAll" << QString() << false;
        QTest::newRow("search") << "mpu_BnSearch" << QStringLiteral(" UI ") << false;
    }
    void listActionsListWhatASynchronousScanLists() {
        QFETCH(QString, button);
        QFETCH(QString, search);
        QFETCH(bool, appleOnly);
        auto& w = *window_;
        cv::test::BundleSpec notes;
        notes.strings = {{"CFBundleName", "Notes"}, {"CFBundleIdentifier", "com.apple.Notes"}};
        QVERIFY(cv::test::make_bundle("/Applications/Notes.app", notes).ok());
        cv::test::BundleSpec guide;
        guide.strings = {{"CFBundleName", "Guide"}, {"CFBundleIdentifier", "org.guide"}};
        QVERIFY(cv::test::make_bundle("/Applications/Utilities/Guide.app", guide).ok());
        const auto cleanup = qScopeGuard([] {
            QDir(QStringLiteral("/Applications/Notes.app")).removeRecursively();
            QDir(QStringLiteral("/Applications/Utilities/Guide.app")).removeRecursively();
        });

        w.ui->mpu_TF_Search->setText(search);
        QTest::mouseClick(w.findChild<QWidget*>(button), Qt::LeftButton);
        QVERIFY(listed());
        cv::Form_Pelm_Controller direct;
        direct.fun_GetInstalledApps(appleOnly, search.trimmed().toLower().toStdString());
        QStringList expected;
        for (const cv::AppRecord& r : direct.mpu_array_TargetInstalledAppInfo) {
            expected << QString::fromStdString(r->mpu_str_InstallPath());
        }
        QVERIFY(!expected.isEmpty());
        QStringList shown;
        for (int r = 0; r < w.model()->rowCount(); ++r) {
            const auto* record = static_cast<const cv::lib_TargetInstalledAppInfo*>(
                w.model()
                    ->index(r)
                    .data(cv::ui::InstalledAppsModel::RecordRole)
                    .value<const void*>());
            shown << QString::fromStdString(record->mpu_str_InstallPath());
        }
        QCOMPARE(shown, expected);
        QCOMPARE(w.mpu_array_ScannedAppNames(), direct.mpu_array_ScannedAppNames());
        // The map learns every name the scan found, also those the filters hide.
        for (const auto& [name, record] : direct.mpu_dic_AllTargetInstalledAppInfo) {
            QVERIFY2(w.mpu_dic_AllTargetInstalledAppInfo.contains(name), name.c_str());
        }
        QCOMPARE(w.mpu_dic_AllTargetInstalledAppInfo.size(),
                 direct.mpu_dic_AllTargetInstalledAppInfo.size());
    }

    // A second list action while the first one's scan is still in flight: only the last one
    // reaches the list, and what the earlier ones asked for (the success page's sweep) still
    // happens.
    void aListActionDuringAScanReplacesItsResult() {
        auto& w = *window_;
        QSignalSpy resets(w.model(), &QAbstractItemModel::modelReset);
        QVERIFY(QDir().mkpath(QStringLiteral("/Applications/Left Behind")));
        {
            GlobalQueueHold hold;
            QVERIFY(hold.holding());
            w.ui->mpu_TF_Search->setText(QStringLiteral("lum"));
            QTest::mouseClick(w.ui->mpu_BnSearch, Qt::LeftButton);
            QVERIFY(w.listScanRunning());
            // The list is empty meanwhile and says nothing; a new request waits for its turn.
            QCOMPARE(w.model()->rowCount(), 0);
            QCOMPARE(w.ui->mpu_ScrollVI->emptyText(), QString());
            w.set_background("Main_bg_Step3");
            w.show_step("Step_US");
            QTest::mouseClick(w.ui->mpu_BnStepUSBackToAnalysis, Qt::LeftButton);
            QTest::mouseClick(w.ui->mpu_BnRefresh, Qt::LeftButton);
            QVERIFY(w.listScanRunning());
            QVERIFY(QFileInfo::exists(QStringLiteral("/Applications/Left Behind")));
        }
        QVERIFY(listed());
        QCOMPARE(names(), (QStringList{"Lumen", "Quill"}));
        QVERIFY(!QFileInfo::exists(QStringLiteral("/Applications/Left Behind")));
        // Emptied once, filled once: the search's list never showed.
        QCOMPARE(resets.count(), 2);
        QVERIFY(w.ui->lbl_Hint->text().startsWith(QStringLiteral("Select an application")));
    }

    // A search typed while a scan runs finds by the text in force when it is taken over, and
    // the selected application stays selected, found again by its place on disk.
    void aSearchDuringAScanKeepsTheSelection() {
        auto& w = *window_;
        select(1);
        QTRY_VERIFY(w.detailShown());
        {
            GlobalQueueHold hold;
            QVERIFY(hold.holding());
            w.ui->mpu_TF_Search->setText(QStringLiteral("q"));
            QTest::keyClick(w.ui->mpu_TF_Search, Qt::Key_Return);
            QVERIFY(w.listScanRunning());
            QCOMPARE(w.model()->rowCount(), 0);
            // The card stays while the list is empty for the time being.
            QVERIFY(w.detailShown());
            QCOMPARE(w.selectedRecord()->mpu_str_Name(), std::string("Quill"));
            w.ui->mpu_TF_Search->setText(QStringLiteral("QUI"));
            QTest::mouseClick(w.ui->mpu_BnSearch, Qt::LeftButton);
        }
        QVERIFY(listed());
        QCOMPARE(names(), QStringList{"Quill"});
        QVERIFY(w.detailShown());
        QCOMPARE(w.selectedRecord()->mpu_str_InstallPath(), std::string("/Applications/Quill.app"));
        QCOMPARE(::PelmAppDelegate::shared().mpu_view_Selected.row(), 0);
        QVERIFY2(w.ui->lbl_Hint->text().contains(QStringLiteral("\u201CQuill\u201D is selected")),
                 qPrintable(w.ui->lbl_Hint->text()));
    }

    // Run Analysis on the card a search keeps while its scan runs: the analysis waits for the
    // list, then measures the record the list holds, so its figures reach the removal.
    void runAnalysisDuringAScanWaitsForTheList() {
        auto& w = *window_;
        select(1);
        QTRY_VERIFY(w.detailShown());
        auto* analysis = w.mpr_WC_ShowAnalysis.get();
        {
            GlobalQueueHold hold;
            QVERIFY(hold.holding());
            w.ui->mpu_TF_Search->setText(QStringLiteral("q"));
            QTest::mouseClick(w.ui->mpu_BnSearch, Qt::LeftButton);
            QVERIFY(w.listScanRunning());
            QVERIFY(w.detailShown());
            QTest::mouseClick(w.ui->mpu_BnRunAnalysis, Qt::LeftButton);
            QVERIFY(!analysis->isVisible());
            QCOMPARE(w.ui->lbl_Hint->text(),
                     QStringLiteral("The analysis starts once the list is read."));
        }
        QTRY_COMPARE(w.ui->mpu_TVI_UninstallStep->currentWidget()->objectName(),
                     QStringLiteral("Step_2"));
        QVERIFY(!w.listScanRunning());
        const cv::AppRecord selected = w.selectedRecord();
        QVERIFY(selected);
        QCOMPARE(selected->mpu_str_InstallPath(), std::string("/Applications/Quill.app"));
        QCOMPARE(w.mpu_array_TargetInstalledAppInfo.size(), std::size_t{1});
        QCOMPARE(w.mpu_array_TargetInstalledAppInfo.front(), selected);
        QCOMPARE(selected->mpu_str_FileCount(), std::string("4"));
    }

    // Large size clicked while a scan is in flight: the size order stays; the scan's records
    // only join the name map.
    void largeSizeDuringAScanKeepsTheSizeOrder() {
        auto& w = *window_;
        cv::test::BundleSpec late;
        late.strings = {{"CFBundleName", "Late"}, {"CFBundleIdentifier", "org.late"}};
        QVERIFY(cv::test::make_bundle("/Applications/Late.app", late).ok());
        const auto cleanup =
            qScopeGuard([] { QDir(QStringLiteral("/Applications/Late.app")).removeRecursively(); });
        auto hold = std::make_unique<GlobalQueueHold>();
        QVERIFY(hold->holding());
        QTest::mouseClick(w.ui->mpu_BnRefresh, Qt::LeftButton);
        QVERIFY(w.listScanRunning());
        auto* scan = w.mpr_WC_ShowScan.get();
        bool modal = false;
        when(
            scan, [&] { return runs_modally(scan); },
            [&] {
                modal = true;
                hold.reset();
            });
        QTest::mouseClick(w.ui->mpu_BnLargeSize, Qt::LeftButton);
        QVERIFY(modal);
        QVERIFY(!w.listScanRunning());
        QCOMPARE(names().join(','), QStringLiteral("Quill,Lumen"));
        QTRY_VERIFY(w.mpu_dic_AllTargetInstalledAppInfo.contains("Late"));
        QCOMPARE(names(), (QStringList{"Quill", "Lumen"}));
    }

private:
    // Waits until the list action's scan, read off the main thread, has been taken over.
    bool listed() const {
        return QTest::qWaitFor([this] { return !window_->listScanRunning(); });
    }
    // Half a second after the first scan the Removal Engine sheet opens by itself (this world has
    // no helper); while it is up the window takes no pointer.
    void dismiss_removal_engine_sheet() {
        auto* sheet = window_->mpr_WC_ShowRSATip.get();
        QTRY_VERIFY(sheet->isVisible());
        sheet->BnClick_Close();
        QTRY_VERIFY(!sheet->isVisible());
    }
    // A click on the list item of that row.
    void select(int row) {
        auto* list = window_->ui->mpu_ScrollVI;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(window_->model()->index(row)).center());
    }
    // The main window's alert while it is open.
    QMessageBox* shown_alert() const {
        auto* alert = window_->findChild<QMessageBox*>(QStringLiteral("alert"));
        return alert && alert->isVisible() ? alert : nullptr;
    }
    void close_alert() {
        if (QMessageBox* alert = window_->findChild<QMessageBox*>(QStringLiteral("alert"))) {
            alert->close();
        }
        QTRY_VERIFY(window_->findChild<QMessageBox*>(QStringLiteral("alert")) == nullptr);
    }
    QStringList names() const {
        QStringList out;
        for (int r = 0; r < window_->model()->rowCount(); ++r) {
            out << window_->model()->index(r).data().toString();
        }
        return out;
    }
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

// The controls, the secondary windows and the start-up agreement, each on its own.
class WindowPartsTest : public OpensAddresses {
    Q_OBJECT
private slots:
    void initTestCase() {
        make_world();
        catch_opened_addresses();
    }

    void difficultyColours_data() {
        QTest::addColumn<unsigned>("rank");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("easy") << 1u << QColor::fromRgbF(1.0f, 0.46875f, 0.0f);
        QTest::newRow("normal") << 5u << QColor::fromRgbF(1.0f, 0.3125f, 0.0f);
        QTest::newRow("hard") << 7u << QColor::fromRgbF(1.0f, 0.15625f, 0.0f);
        QTest::newRow("difficult") << 255u << QColor(255, 0, 0);
    }
    void difficultyColours() {
        QFETCH(unsigned, rank);
        QFETCH(QColor, colour);
        const QColor ink = cv::ui::difficulty_color(cv::lib_funs_UD::color_for_rank(rank));
        QCOMPARE(ink, colour);
        // WCAG AA for the word on its badge.
        const double ratio = contrast(ink, cv::ui::difficulty_badge_color());
        QVERIFY2(ratio >= 4.5, qPrintable(QString::number(ratio)));
    }

    void hoverButtonSwapsImagesAndCursorAndActsOnPress() {
        QWidget host;
        auto* b = new ImageView_BnInOut_Sel(&host);
        b->resize(84, 36);
        int clicks = 0;
        b->init_sel([&] { ++clicks; });
        b->init_SelImage_Entered(QStringLiteral("Bn_All_H"), QStringLiteral("Bn_All"));
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QVERIFY(b->tracking().installed());
        QTest::mouseMove(b, {10, 10});
        QTRY_COMPARE(b->mpu_str_ShownImageName(), QStringLiteral("Bn_All_H"));
        QCOMPARE(b->cursor().shape(), Qt::PointingHandCursor);
        QTest::mousePress(b, Qt::LeftButton, {}, {10, 10});
        QCOMPARE(clicks, 1);
        QCOMPARE(b->mpu_str_ShownImageName(), QStringLiteral("Bn_All"));
        QTest::mouseRelease(b, Qt::LeftButton, {}, {10, 10});
        QCOMPARE(clicks, 1);
        QTest::mouseClick(b, Qt::RightButton, {}, {10, 10}); // only the left button acts
        QCOMPARE(clicks, 1);
        // The tracking area keeps the bounds it was made with.
        b->resize(200, 36);
        QCOMPARE(b->tracking().area(), QRect(0, 0, 84, 36));
    }

    void hoverLinkUnderlinesAndRecolours_data() {
        QTest::addColumn<bool>("withColour");
        QTest::newRow("with a colour") << true;
        QTest::newRow("underline only") << false;
    }
    void hoverLinkUnderlinesAndRecolours() {
        QFETCH(bool, withColour);
        QWidget host;
        host.resize(300, 80);
        auto* link = new TextField_BnInOut_Sel(&host);
        link->setText(QStringLiteral("Privacy Policy"));
        link->setGeometry(10, 10, 150, 24);
        const QColor rest = link->palette().color(QPalette::WindowText);
        const QColor hover(0, 0, 255);
        int clicks = 0;
        link->mpu_pro_init_Text(std::nullopt, withColour ? std::optional(hover) : std::nullopt);
        link->mpu_pro_init_Sel([&] { ++clicks; });
        QCOMPARE(link->text(), QStringLiteral("Privacy Policy")); // its own text
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QTest::mouseMove(link, {20, 12});
        QTRY_VERIFY(link->font().underline());
        QCOMPARE(link->palette().color(QPalette::WindowText), withColour ? hover : rest);
        QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);
        QTest::mouseClick(link, Qt::LeftButton, {}, {20, 12});
        QCOMPARE(clicks, 1);
        QTest::mouseMove(&host, {250, 60});
        QTRY_VERIFY(!link->font().underline());
        QCOMPARE(link->palette().color(QPalette::WindowText), rest);
        QCOMPARE(link->cursor().shape(), Qt::ArrowCursor);
    }

    // The version line: the release year of the build's settings and the bundle's short version.
    void aboutShowsTheBundleTextsAndOpensTheSiteAndSupport_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("versionShown");
        QTest::addColumn<QString>("copyright");
        QTest::addColumn<QString>("shown");
        const QString year = QLatin1String(cv::settings::AppReleaseYear);
        QTest::newRow("with both") << "5.1.2" << QStringLiteral("Version: ") + year + " 5.1.2"
                                   << "(c) 2023 Clearvane"
                                   << "(c) 2023 Clearvane";
        QTest::newRow("none in the bundle") << ""
                                            << "Version"
                                            << ""
                                            << "Copyright";
    }
    void aboutShowsTheBundleTextsAndOpensTheSiteAndSupport() {
        QFETCH(QString, version);
        QFETCH(QString, versionShown);
        QFETCH(QString, copyright);
        QFETCH(QString, shown);
        const auto given = [](const QString& s) {
            return s.isEmpty() ? std::nullopt : std::optional(s.toStdString());
        };
        cv::ui::Form_Pelm_About_Controller about(given(version), given(copyright));
        QCOMPARE(about.ui->mpu_TF_Version->text(), versionShown);
        QCOMPARE(about.ui->mpu_TF_Copyright->text(), shown);
        QCOMPARE(about.ui->mpu_TF_SiteURL->text(), kBase);
        QCOMPARE(about.ui->mpu_TF_EmailURL->text(), QLatin1String(cv::settings::SupportEmail));
        QTest::mouseClick(about.ui->mpu_TF_SiteURL, Qt::LeftButton);
        QCOMPARE(opened, kBase);
        QTest::mouseClick(about.ui->mpu_TF_EmailURL, Qt::LeftButton);
        QCOMPARE(opened, kMailSupport);
    }

    // The tiles share each row's width: as many as fit, no band left over at the right, and a
    // resize reflows them. With a long list (its scroll bar shown) and a short one, each filling
    // its first row.
    void listTilesUseTheWidthTheyHave_data() {
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("width");
        for (const int records : {60, 9}) {
            for (const int width : {640, 1000, 1100, 1280}) {
                QTest::addRow("%d records at %d", records, width) << records << width;
            }
        }
    }
    void listTilesUseTheWidthTheyHave() {
        QFETCH(int, records);
        QFETCH(int, width);
        std::vector<cv::AppRecord> listed;
        for (int i = 0; i < records; ++i) {
            listed.push_back(std::make_shared<cv::lib_TargetInstalledAppInfo>());
            listed.back()->setMpu_str_Name("App " + std::to_string(i));
        }
        cv::ui::InstalledAppsModel model(listed);
        model.sync();
        CollectionView_InstalledApps view;
        view.setModel(&model);
        view.resize(900, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.resize(width, 400);
        const bool scrolls = records == 60;
        constexpr int kTile = view_TargetInstalledApp_ListItem::kWidth;
        const auto firstRow = [&] {
            QList<QRect> row;
            for (int r = 0; r < model.rowCount(); ++r) {
                const QRect tile = view.visualRect(model.index(r));
                if (tile.top() == view.visualRect(model.index(0)).top()) {
                    row << tile;
                }
            }
            return row;
        };
        QTRY_COMPARE(view.verticalScrollBar()->isVisible(), scrolls);
        // The list lays its rows out in the viewport less the room it keeps for its bar, less
        // what the bar, when shown, takes of that room itself.
        const int viewport = view.viewport()->width();
        const int room = view.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr,
                                                   view.verticalScrollBar()) -
                         (scrolls ? view.verticalScrollBar()->width() : 0);
        // As many as fit; the list starts a new row for a tile that would end at the edge.
        const int fits = (viewport - room - 1) / kTile;
        QTRY_COMPARE(firstRow().size(), fits);
        QVERIFY(fits < records);
        const QList<QRect> row = firstRow();
        const int left = row.front().left();
        const int right = viewport - 1 - row.back().right();
        // The band at the right is at most the division's remainder beyond that room.
        QVERIFY2(right - left <= row.size() + room,
                 qPrintable(QStringLiteral("%1 at the left, %2 at the right of %3")
                                .arg(left)
                                .arg(right)
                                .arg(viewport)));
        // Evenly spaced.
        for (int i = 1; i < row.size(); ++i) {
            QCOMPARE(row[i].left() - row[i - 1].left(), view.gridSize().width());
        }
    }

    // An icon file is drawn by its visible part: a transparent margin is cut off and what is left
    // fills the box, centred, keeping its proportions.
    void iconFilesAreDrawnByTheirVisiblePart_data() {
        QTest::addColumn<QRect>("visible"); // in a 128 by 128 picture
        QTest::addColumn<QRect>("drawn");   // in the 40 by 40 box
        QTest::newRow("no margin") << QRect(0, 0, 128, 128) << QRect(0, 0, 40, 40);
        QTest::newRow("wide margin") << QRect(32, 32, 64, 64) << QRect(0, 0, 40, 40);
        QTest::newRow("off centre") << QRect(10, 50, 60, 60) << QRect(0, 0, 40, 40);
        QTest::newRow("twice as wide") << QRect(16, 40, 96, 48) << QRect(0, 10, 40, 20);
    }
    void iconFilesAreDrawnByTheirVisiblePart() {
        QFETCH(QRect, visible);
        QFETCH(QRect, drawn);
        QImage picture(128, 128, QImage::Format_ARGB32);
        picture.fill(Qt::transparent);
        QPainter(&picture).fillRect(visible, QColor(0x20, 0x80, 0xE0));
        const QString path = QDir::tempPath() + QStringLiteral("/icon-%1.png").arg(visible.x());
        QVERIFY(picture.save(path));
        const QImage shown =
            cv::ui::record_image(cv::make_image(cv::ImageRef::Kind::ImageFile, path.toStdString()),
                                 {40, 40}, 1.0)
                .toImage();
        QCOMPARE(shown.size(), QSize(40, 40));
        QRect box;
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                box |= qAlpha(shown.pixel(x, y)) >= 128 ? QRect(x, y, 1, 1) : QRect();
            }
        }
        QCOMPARE(box, drawn);
    }

    // The links of the secondary windows turn a deeper ink under the pointer too.
    void secondaryWindowLinksTurnADeeperInkUnderThePointer() {
        cv::ui::Form_Pelm_About_Controller about(std::string("1.0"), std::nullopt);
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        check_link_hover(about.ui->mpu_TF_SiteURL, &about);
        check_link_hover(about.ui->mpu_TF_EmailURL, &about);
        about.hide();
        cv::ui::Form_Pelm_LoadEULA_Controller eula;
        eula.show();
        QVERIFY(QTest::qWaitForWindowExposed(&eula));
        check_link_hover(eula.ui->mpu_TF_PrivacyPolicy, &eula);
        eula.hide(); // closing it would end the application
    }

    void dialogButtonsShowHoverAndFocus_data() {
        QTest::addColumn<QString>("button");
        QTest::newRow("install") << "mpu_BnInstallCore";
        QTest::newRow("uninstall") << "mpu_BnUninstallCore";
        QTest::newRow("privacy settings") << "mpu_BnOPFDAP";
        QTest::newRow("agree") << "mpu_BnAgree";
        QTest::newRow("disagree") << "mpu_BnDisagree";
    }
    void dialogButtonsShowHoverAndFocus() {
        QFETCH(QString, button);
        const bool installed = button == QLatin1String("mpu_BnUninstallCore");
        cv::ui::RemovalEngineActions actions;
        actions.is_need_install = [installed] { return !installed; };
        cv::ui::Form_Pelm_ShowRSATip_Controller engine(actions, QDir::homePath().toStdString());
        cv::ui::Form_Pelm_LoadEULA_Controller eula;
        QDialog* dialog = nullptr;
        for (QDialog* d : std::initializer_list<QDialog*>{&engine, &eula}) {
            dialog = d->findChild<ImageView_BnInOut_Sel*>(button) ? d : dialog;
        }
        QVERIFY(dialog);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QTRY_VERIFY(dialog != &engine || engine.shownCycles() > 0);
        auto* b = dialog->findChild<ImageView_BnInOut_Sel*>(button);
        QTRY_VERIFY(b->isVisible());
        check_button_hover(b, dialog);
        check_focus_ring(b);
        dialog->hide();
    }

    void shortcutTable_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("mods");
        QTest::addColumn<QString>("action");
        const int ctrl = Qt::ControlModifier;
        QTest::newRow("cut") << int(Qt::Key_X) << ctrl << "cut";
        QTest::newRow("copy") << int(Qt::Key_C) << ctrl << "copy";
        QTest::newRow("paste") << int(Qt::Key_V) << ctrl << "paste";
        QTest::newRow("undo") << int(Qt::Key_Z) << ctrl << "undo";
        QTest::newRow("select all") << int(Qt::Key_A) << ctrl << "selectAll";
        QTest::newRow("redo") << int(Qt::Key_Z) << (ctrl | int(Qt::ShiftModifier)) << "redo";
        QTest::newRow("shift-x is not cut")
            << int(Qt::Key_X) << (ctrl | int(Qt::ShiftModifier)) << "";
        QTest::newRow("option-c is not copy")
            << int(Qt::Key_C) << (ctrl | int(Qt::AltModifier)) << "";
        QTest::newRow("plain a") << int(Qt::Key_A) << 0 << "";
    }
    void shortcutTable() {
        QFETCH(int, key);
        QFETCH(int, mods);
        QFETCH(QString, action);
        QKeyEvent e(QEvent::KeyPress, key, Qt::KeyboardModifiers(mods));
        const auto got = cv::ui::shortcut_action(e);
        QCOMPARE(got ? QString::fromLatin1(*got) : QString(), action);
    }

    // Continue without the tick reminds and stays; with it the start goes on and the support
    // folder is made, so the next start skips the agreement.
    void agreementContinuesOnlyOnceAccepted() {
        QDir support(support_folder());
        QVERIFY(support.removeRecursively());
        Form_Pelm_Controller w;
        QString reminder, reminderInfo;
        bool stayedOpen = false;
        when(
            &w, [&] { return runs_modally(w.mpr_WC_LoadEULA.get()); },
            [&] {
                auto* eula = w.mpr_WC_LoadEULA.get();
                QTest::mouseClick(eula->ui->Bn_Continue, Qt::LeftButton);
                if (auto* alert = eula->findChild<QMessageBox*>(QStringLiteral("alert"))) {
                    reminder = alert->text();
                    reminderInfo = alert->informativeText();
                    alert->close();
                }
                stayedOpen = eula->isVisible();
                QTest::mouseClick(eula->ui->mpu_TF_PrivacyPolicy, Qt::LeftButton);
                eula->ui->CheckBn_Accept->setChecked(true);
                QTest::keyClick(eula, Qt::Key_Return); // Continue's key equivalent
            });
        QVERIFY(w.awakeFromNib());
        QCOMPARE(reminder, QStringLiteral("EULA"));
        QCOMPARE(reminderInfo,
                 QStringLiteral("To continue, please read and accept the agreements."));
        QVERIFY(stayedOpen);
        QCOMPARE(opened, kBase + QStringLiteral("/privacy-policy.html"));
        QVERIFY(!w.mpr_WC_LoadEULA->isVisible());
        QVERIFY(support.exists());

        Form_Pelm_Controller again;
        QVERIFY(again.awakeFromNib()); // no agreement: nothing would end a modal run here
        QVERIFY(!again.mpr_WC_LoadEULA->isVisible());
    }

    void agreementDeclinedEndsTheApplication_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("disagree") << "disagree";
        QTest::newRow("close control") << "close";
        QTest::newRow("escape") << "escape";
    }
    void agreementDeclinedEndsTheApplication() {
        QFETCH(QString, how);
        QDir support(support_folder());
        QVERIFY(support.removeRecursively());
        Form_Pelm_Controller w;
        int terminated = 0;
        const auto real = cv::ui::terminate_application;
        cv::ui::terminate_application = [&] {
            ++terminated;
            w.mpr_WC_LoadEULA->done(QDialog::Rejected); // stands in for the process ending
        };
        when(
            &w, [&] { return runs_modally(w.mpr_WC_LoadEULA.get()); },
            [&] {
                auto* eula = w.mpr_WC_LoadEULA.get();
                eula->ui->CheckBn_Accept->setChecked(true); // declining wins even when ticked
                if (how == QLatin1String("disagree")) {
                    QTest::mouseClick(eula->ui->mpu_BnDisagree, Qt::LeftButton);
                } else if (how == QLatin1String("close")) {
                    eula->close();
                } else {
                    QTest::keyClick(eula, Qt::Key_Escape);
                }
            });
        const bool started = w.awakeFromNib();
        cv::ui::terminate_application = real;
        QVERIFY(!started);
        QCOMPARE(terminated, 1);
        QVERIFY(!support.exists());
        QVERIFY(QDir().mkpath(support.path()));
    }

    // The close control never ends a progress window. The scan and analysis windows offer
    // Cancel, which with Escape asks the work to stop, once, and leaves the window up until the
    // work closes it; the removal window has no way out but its work's end.
    void progressWindowsEndThroughCloseWindowAndCancelOnlyAsks() {
        cv::ui::Form_Pelm_ShowScan_Controller scan;
        cv::ui::Form_Pelm_ShowAnalysis_Controller analysis;
        cv::ui::Form_Pelm_ShowDelete_Controller removal;
        struct Row {
            cv::ui::ProgressWindow* window;
            AnimatedImageView* logo;
            bool cancellable;
        };
        const Row rows[] = {
            {&scan, scan.ui->mpu_ImageV_ShowScan_Logo, true},
            {&analysis, analysis.ui->mpu_ImageV_ShowAnalysis_Logo, true},
            {&removal, removal.ui->mpu_ImageV_ShowDelete_Logo, false},
        };
        for (const Row& row : rows) {
            QCOMPARE(row.window->cancelButton() != nullptr, row.cancellable);
            if (row.cancellable) {
                QCOMPARE(row.window->cancelButton()->text(), QStringLiteral("Cancel"));
            }
            for (const bool again : {false, true}) {
                int cancels = 0;
                row.window->mpu_pro_SetCancel([&] { ++cancels; });
                bool stayed = false;
                bool turning = false;
                bool kept = false;
                when(
                    row.window, [w = row.window] { return runs_modally(w); },
                    [&] {
                        turning = row.logo->animates();
                        // Return is no Cancel: the work is stopped only on purpose.
                        QTest::keyClick(row.window, Qt::Key_Return);
                        kept = cancels == 0 && row.window->isVisible();
                        QTest::keyClick(row.window, Qt::Key_Escape);
                        QTest::keyClick(row.window, Qt::Key_Escape);
                        row.window->close();
                        stayed = row.window->isVisible();
                        row.window->mpu_pro_CloseWindow();
                    });
                row.window->exec();
                const QString name = row.window->objectName() + (again ? " again" : "");
                QVERIFY2(kept, qPrintable(name));
                QVERIFY2(stayed, qPrintable(name));
                QVERIFY2(turning, qPrintable(name));
                QCOMPARE(cancels, row.cancellable ? 1 : 0);
                QVERIFY(!row.window->isVisible());
                QVERIFY(!row.logo->animates());
            }
        }
    }

    void untrustedAppsSheetListsEveryEntry() {
        Form_Pelm_Controller w;
        QVERIFY(w.awakeFromNib());
        w.show();
        auto* tip = w.mpr_WC_UntrustedAppsTip.get();
        QCOMPARE(tip->mpu_ParentWindow.data(), &w);
        w.mpu_marray_UntrustedApps = {
            {cv::make_image(cv::ImageRef::Kind::Resource, "UAPPSWARN"), "Mouse Tamer"},
            {cv::make_image(cv::ImageRef::Kind::Resource, "UAPPSWARN"), "Mouse Tamer"},
            {cv::make_image(cv::ImageRef::Kind::Resource, "UAPPSWARN"), "Glow"}};
        cv::ui::begin_sheet(*tip, w);
        QTRY_VERIFY(tip->isVisible());
        QCOMPARE(tip->windowModality(), Qt::WindowModal);
        auto* table = tip->ui->mpu_tv_UntrustedApps;
        QCOMPARE(table->horizontalHeaderItem(0)->data(Qt::UserRole).toString(),
                 QStringLiteral("column_App"));
        QStringList rows;
        for (int r = 0; r < table->rowCount(); ++r) {
            auto* cell = qobject_cast<view_UntrustedApps*>(table->cellWidget(r, 0));
            QVERIFY(cell);
            QCOMPARE(cell->objectName(), QStringLiteral("view_App"));
            QVERIFY(!cell->mpu_image_App()->pixmap().isNull());
            rows << cell->mpu_tf_App()->text();
        }
        QCOMPARE(rows, (QStringList{"Mouse Tamer", "Mouse Tamer", "Glow"}));
        QTest::mouseClick(tip->ui->Bn_Close, Qt::LeftButton);
        QTRY_VERIFY(!tip->isVisible());

        w.mpu_marray_UntrustedApps.clear();
        tip->reloadData();
        QCOMPARE(table->rowCount(), 0);
    }

    // Every text of the Removal Engine dialog shows whole: each wrapped explanation gets the
    // lines it needs at the dialog's width, in either state of the engine row, and the dialog
    // grows rather than clip them.
    void removalEngineDialogShowsEveryTextWhole_data() {
        QTest::addColumn<bool>("installed");
        QTest::addColumn<int>("width");
        for (const bool installed : {false, true}) {
            for (const int width : {560, 420, 300}) {
                QTest::addRow("%s at %d", installed ? "installed" : "missing", width)
                    << installed << width;
            }
        }
    }
    void removalEngineDialogShowsEveryTextWhole() {
        QFETCH(bool, installed);
        QFETCH(int, width);
        cv::ui::RemovalEngineActions actions;
        actions.is_need_install = [installed] { return !installed; };
        cv::ui::Form_Pelm_ShowRSATip_Controller dialog(actions, QDir::homePath().toStdString());
        QCOMPARE(dialog.size(), QSize(560, dialog.heightForWidth(560))); // the designed width
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTRY_VERIFY(dialog.shownCycles() > 0);
        QCOMPARE(dialog.ui->mpu_BnUninstallCore->isVisible(), installed);
        dialog.resize(width, 360);
        // The narrowest the layout allows, and never shorter than the wrapped texts need.
        QTRY_COMPARE(dialog.width(), std::max(width, dialog.minimumWidth()));
        QTRY_VERIFY(dialog.height() >= dialog.heightForWidth(dialog.width()));
        int wrapped = 0;
        for (const QLabel* label : dialog.findChildren<QLabel*>()) {
            if (!label->isVisible() || label->text().isEmpty() ||
                qobject_cast<const ImageView_BnInOut_Sel*>(label)) {
                continue;
            }
            const QString what = label->objectName() + QLatin1Char(' ') +
                                 QString::number(label->width()) + QLatin1Char('x') +
                                 QString::number(label->height());
            if (label->wordWrap()) {
                ++wrapped;
                QVERIFY2(label->heightForWidth(label->width()) <= label->height(),
                         qPrintable(what));
            } else {
                QVERIFY2(label->sizeHint().width() <= label->width(), qPrintable(what));
                QVERIFY2(label->sizeHint().height() <= label->height(), qPrintable(what));
            }
            // Nor cut by the row that holds it.
            QVERIFY2(label->parentWidget()->rect().contains(label->geometry()), qPrintable(what));
        }
        QCOMPARE(wrapped, 3); // the introduction and both explanations
    }

    // Without a parent window set, ending the sheet does nothing.
    void difficultyExplanationShowsItsTextAndEndsOnItsParentOnly() {
        cv::ui::Form_Pelm_ShowUDTip_Controller orphan;
        const QString email = QLatin1String(cv::settings::SupportEmail);
        QCOMPARE(orphan.ui->mpu_TF_DifficultyDes->text(),
                 QStringLiteral(
                     "Whenever you install or run a macOS app, it may create some files in "
                     "directories on your macOS device (e.g. Application Support, LaunchAgents, "
                     "Preferences, etc.). These files can be drivers, background services, taskbar "
                     "applications or other file types. For this case, we have defined 4 levels of "
                     "uninstallation: Easy, Normal, Hard and Difficult. The higher the level, the "
                     "more difficult it is to uninstall manually. Clearvane provides one-click "
                     "automated removal function, based on different uninstall levels, to "
                     "completely remove the remaining files and free up disk space of your macOS "
                     "device.\n\nP.S: In case you encounter an app that can't be removed or "
                     "completely removed, you can always contact our support team via ") +
                     email +
                     QStringLiteral(". We usually get back to you within 2 business days."));
        orphan.show();
        QVERIFY(orphan.ui->Bn_Yes->isDefault());
        QTest::mouseClick(orphan.ui->Bn_Yes, Qt::LeftButton);
        QVERIFY(orphan.isVisible());
        QTest::mouseClick(orphan.ui->Bn_ContactUs, Qt::LeftButton);
        QCOMPARE(opened, kMailSupport);
    }
};

int main(int argc, char** argv) {
    cv::ui::CustomNSApplication app(argc, argv);
    MainWindowTest window;
    WindowPartsTest parts;
    const int failed = QTest::qExec(&window, argc, argv);
    return failed + QTest::qExec(&parts, argc, argv);
}

#include "window_test.moc"
