// The main window as a person meets it, on the offscreen platform in the sandbox world as its
// user: what each page says before anything is clicked, and what the keyboard and the list do.
#include "app/ui/application.h"
#include "app/ui/hover_controls.h"
#include "app/ui/main_window.h"
#include "app/ui/removal_engine_dialog.h"
#include "app/ui/windows.h"
#include "tests/support/fixture.h"
#include "ui_Form_Pelm_Controller.h"
#include "ui_Form_Pelm_UntrustedAppsTip_Controller.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTest>
#include <memory>

using cv::ui::Form_Pelm_Controller;

namespace {

QString page(const Form_Pelm_Controller& w) {
    return w.ui->mpu_TVI_UninstallStep->currentWidget()->objectName();
}

int row_of(const Form_Pelm_Controller& w, const QString& name) {
    for (int r = 0; r < w.model()->rowCount(); ++r) {
        if (w.model()->index(r).data().toString() == name) {
            return r;
        }
    }
    return -1;
}

// Lumen in /Applications; Chess, Apple's own, was laid out in /System/Applications by root.
void make_world() {
    cv::test::require_world();
    cv::test::BundleSpec lumen;
    lumen.strings = {{"CFBundleName", "Lumen"}, {"CFBundleIdentifier", "com.lumen"}};
    QVERIFY(cv::test::make_bundle("/Applications/Lumen.app", lumen).ok());
    QVERIFY(QFileInfo::exists(QStringLiteral("/System/Applications/Chess.app")));
    QVERIFY(
        QDir().mkpath(QDir::homePath() + QStringLiteral("/Library/Application Support/Clearvane")));
}

} // namespace

class WindowPersonTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { make_world(); }
    void init() {
        window_ = std::make_unique<Form_Pelm_Controller>();
        QVERIFY(window_->awakeFromNib());
        window_->show();
        window_->start();
        QTRY_VERIFY(row_of(*window_, QStringLiteral("Chess")) >= 0);
        QTRY_VERIFY(!window_->listScanRunning());
        // This world has no helper: the Removal Engine dialog opens by itself after the list.
        QTRY_VERIFY(window_->removalEngineChecked());
        if (window_->mpr_WC_ShowRSATip->isVisible()) {
            window_->mpr_WC_ShowRSATip->BnClick_Close();
            QTRY_VERIFY(!window_->mpr_WC_ShowRSATip->isVisible());
        }
    }
    void cleanup() { window_.reset(); }

    void removalThatCannotStartIsSaidOnTheCardAndOnStepTwo_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("why"); // empty: it can be removed
        QTest::newRow("Apple's own application")
            << "Chess"
            << "is part of macOS: it lies in \u201c/System\u201d";
        QTest::newRow("an application of the Applications folder") << "Lumen"
                                                                   << "";
    }
    void removalThatCannotStartIsSaidOnTheCardAndOnStepTwo() {
        QFETCH(QString, name);
        QFETCH(QString, why);
        auto& w = *window_;
        const bool refused = !why.isEmpty();
        select(name);
        QTRY_VERIFY(w.detailShown());

        const QLabel* card = w.ui->mpu_TF_Seled_AppName->parentWidget()->findChild<QLabel*>(
            QStringLiteral("lbl_Seled_CannotRemove"));
        QVERIFY(card != nullptr);
        QCOMPARE(card->isVisible(), refused);
        if (refused) {
            QVERIFY2(card->text().startsWith(QStringLiteral("Cannot be removed: ")),
                     qPrintable(card->text()));
            QVERIFY2(card->toolTip().contains(why), qPrintable(card->toolTip()));
            QVERIFY2(card->text().contains(why), qPrintable(card->text()));
            // Whole, wrapped within the card.
            QTRY_VERIFY(card->heightForWidth(card->width()) <= card->height());
        }

        QTest::mouseClick(w.ui->mpu_BnRunAnalysis, Qt::LeftButton);
        // The analysis pauses 2 s before it starts.
        QTRY_COMPARE_WITH_TIMEOUT(page(w), QStringLiteral("Step_2"), 30000);
        auto* button = w.ui->mpu_BnCompleteUninstall;
        const QLabel* note = w.findChild<QLabel*>(QStringLiteral("lbl_SeledAnalyse_CannotRemove"));
        QVERIFY(note != nullptr);
        const QString difficulty = w.ui->mpu_TS_SeledAnalyse_UninstallDifficulty->text();
        QCOMPARE(button->isEnabled(), !refused);
        QCOMPARE(note->isVisible(), refused);
        if (!refused) {
            QVERIFY2(difficulty.startsWith(QStringLiteral("Uninstall Difficulty: ")),
                     qPrintable(difficulty));
            QCOMPARE(button->toolTip(), QStringLiteral("Complete Uninstall"));
            return;
        }
        QCOMPARE(difficulty, QStringLiteral("Cannot be removed"));
        QVERIFY2(note->text().contains(why), qPrintable(note->text()));
        QVERIFY2(button->toolTip().contains(why), qPrintable(button->toolTip()));
        // Neither the pointer nor the keyboard reach it, and it shows no look of a live button.
        QTest::mouseMove(button, button->rect().center());
        QVERIFY(!button->mpu_str_ShownImageName().endsWith(QStringLiteral("_H")));
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::keyClick(button, Qt::Key_Space);
        QVERIFY(!QTest::qWaitFor([&] { return w.findChild<QMessageBox*>() != nullptr; }, 300));
        button->setFocus(Qt::TabFocusReason);
        QVERIFY(!button->hasFocus());
        QCOMPARE(page(w), QStringLiteral("Step_2"));

        // Another analysis, of one it may remove, offers the button again.
        QTest::mouseClick(w.ui->mpu_BnBacktoStep1, Qt::LeftButton);
        QTRY_COMPARE(page(w), QStringLiteral("Step_1"));
        QTRY_VERIFY(!w.listScanRunning());
        select(QStringLiteral("Lumen"));
        QTRY_COMPARE(QString::fromStdString(w.selectedRecord()->mpu_str_Name()),
                     QStringLiteral("Lumen"));
        QVERIFY(!card->isVisible());
        QTest::mouseClick(w.ui->mpu_BnRunAnalysis, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(page(w), QStringLiteral("Step_2"), 30000);
        QVERIFY(button->isEnabled());
        QCOMPARE(button->toolTip(), QStringLiteral("Complete Uninstall"));
        QVERIFY(!note->isVisible());
        QVERIFY(w.ui->mpu_TS_SeledAnalyse_UninstallDifficulty->text().startsWith(
            QStringLiteral("Uninstall Difficulty: ")));
    }

    // After the list, one window at a time: the untrusted tip, and the Removal Engine dialog
    // (this world has no helper) not on top of it nor after it. The tip comes once for each
    // name newly marked, only over the list with nothing else up.
    void untrustedTipComesOnceOverTheListAlone() {
        window_.reset();
        QVERIFY(make_app("MacKeeper", "com.mackeeper.MacKeeper"));
        Form_Pelm_Controller w;
        QVERIFY(w.awakeFromNib());
        w.show();
        w.start();
        auto* tip = w.mpr_WC_UntrustedAppsTip.get();
        QTRY_VERIFY_WITH_TIMEOUT(tip->isVisible(), 15000);
        QCOMPARE(QApplication::activeModalWidget(), tip);
        QTRY_VERIFY(w.removalEngineChecked());
        QVERIFY(!w.mpr_WC_ShowRSATip->isVisible());
        QCOMPARE(QApplication::activeModalWidget(), tip);
        tip->BnClick_Close();
        QTRY_VERIFY(!tip->isVisible());
        QVERIFY(!w.mpr_WC_ShowRSATip->isVisible());

        // The same marks again, after Refresh and after step 2's Back: nothing new to tell.
        QTest::mouseClick(w.ui->mpu_BnRefresh, Qt::LeftButton);
        QTRY_VERIFY(!w.listScanRunning() && w.model()->rowCount() > 0);
        QVERIFY(!QTest::qWaitFor([&] { return tip->isVisible(); }, 1000));
        select_in(w, QStringLiteral("Lumen"));
        QTest::mouseClick(w.ui->mpu_BnRunAnalysis, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(page(w), QStringLiteral("Step_2"), 30000);
        QTest::mouseClick(w.ui->mpu_BnBacktoStep1, Qt::LeftButton);
        QTRY_VERIFY(page(w) == QStringLiteral("Step_1") && !w.listScanRunning());
        QVERIFY(!QTest::qWaitFor([&] { return tip->isVisible(); }, 1000));

        // A newly marked name found by the refresh behind the "is no longer there" alert waits
        // for the alert to go, then comes with every mark.
        QVERIFY(make_app("Genieo", "com.genieo.Genieo"));
        QVERIFY(make_app("Stale", "com.example.stale"));
        QTest::mouseClick(w.ui->mpu_BnRefresh, Qt::LeftButton);
        QTRY_VERIFY(!w.listScanRunning() && row_of(w, QStringLiteral("Stale")) >= 0);
        QTRY_VERIFY_WITH_TIMEOUT(tip->isVisible(), 10000); // Genieo is news
        tip->BnClick_Close();
        QTRY_VERIFY(!tip->isVisible());
        select_in(w, QStringLiteral("Stale"));
        QVERIFY(QDir(QStringLiteral("/Applications/Stale.app")).removeRecursively());
        QVERIFY(make_app("VSearch", "com.vsearch.VSearch"));
        QTest::mouseClick(w.ui->mpu_BnRunAnalysis, Qt::LeftButton);
        QMessageBox* alert = nullptr;
        QTRY_VERIFY((alert = w.findChild<QMessageBox*>(QStringLiteral("alert"))) != nullptr);
        QVERIFY(alert->text().contains(QStringLiteral("is no longer there")));
        QTRY_VERIFY(!w.listScanRunning() && row_of(w, QStringLiteral("VSearch")) >= 0);
        QVERIFY(!QTest::qWaitFor([&] { return tip->isVisible(); }, 1000));
        QCOMPARE(QApplication::activeModalWidget(), alert);
        alert->close();
        QTRY_VERIFY_WITH_TIMEOUT(tip->isVisible(), 10000);
        QCOMPARE(tip->ui->mpu_tv_UntrustedApps->rowCount(), 3);
        tip->BnClick_Close();
        QTRY_VERIFY(!tip->isVisible());

        // Never over a result page: a name newly marked meanwhile is told back on the list.
        QVERIFY(make_app("Mac Auto Fixer", "com.macautofixer"));
        w.show_step("Step_US");
        w.BnClick_RefreshShowInstalledApp();
        QTRY_VERIFY(!w.listScanRunning() && row_of(w, QStringLiteral("Mac Auto Fixer")) >= 0);
        QVERIFY(!QTest::qWaitFor([&] { return tip->isVisible(); }, 1000));
        QTest::mouseClick(w.ui->mpu_BnStepUSBackToAnalysis, Qt::LeftButton);
        QTRY_COMPARE(page(w), QStringLiteral("Step_1"));
        QTRY_VERIFY_WITH_TIMEOUT(tip->isVisible(), 10000);
        QCOMPARE(tip->ui->mpu_tv_UntrustedApps->rowCount(), 4);
        tip->BnClick_Close();
        QTRY_VERIFY(!tip->isVisible());
        for (const char* gone : {"MacKeeper", "Genieo", "VSearch", "Mac Auto Fixer"}) {
            QVERIFY(QDir(QStringLiteral("/Applications/%1.app").arg(QLatin1String(gone)))
                        .removeRecursively());
        }
    }

    // Whatever lists everything clears the search field: the field never names a search the list
    // does not show.
    void searchFieldAgreesWithTheList_data() {
        QTest::addColumn<QString>("action");
        for (const char* a : {"All", "Built-in", "Refresh", "Large size", "Back", "Back to List"}) {
            QTest::newRow(a) << QString::fromLatin1(a);
        }
    }
    void searchFieldAgreesWithTheList() {
        QFETCH(QString, action);
        auto& w = *window_;
        const int all = w.model()->rowCount();
        QVERIFY(all >= 2);
        auto* field = w.ui->mpu_TF_Search;
        const auto search = [&](const QString& text) {
            field->setText(text);
            QTest::mouseClick(w.ui->mpu_BnSearch, Qt::LeftButton);
            QTRY_VERIFY(!w.listScanRunning() && w.model()->rowCount() == 1);
        };
        search(QStringLiteral("lum"));
        if (action == QLatin1String("All")) {
            QTest::mouseClick(w.ui->mpu_BnBuiltIn, Qt::LeftButton);
            QTRY_VERIFY(!w.listScanRunning());
            search(QStringLiteral("che"));
            QTest::mouseClick(w.ui->mpu_BnAll, Qt::LeftButton);
        } else if (action == QLatin1String("Built-in")) {
            QTest::mouseClick(w.ui->mpu_BnBuiltIn, Qt::LeftButton);
        } else if (action == QLatin1String("Refresh")) {
            QTest::mouseClick(w.ui->mpu_BnRefresh, Qt::LeftButton);
        } else if (action == QLatin1String("Large size")) {
            // Its modal progress ends by itself once every bundle is measured.
            QTest::mouseClick(w.ui->mpu_BnLargeSize, Qt::LeftButton);
            QTRY_VERIFY(w.ui->mpu_BnLargeSize->isActive());
        } else if (action == QLatin1String("Back")) {
            select(QStringLiteral("Lumen"));
            QTest::mouseClick(w.ui->mpu_BnRunAnalysis, Qt::LeftButton);
            QTRY_COMPARE_WITH_TIMEOUT(page(w), QStringLiteral("Step_2"), 30000);
            QTest::mouseClick(w.ui->mpu_BnBacktoStep1, Qt::LeftButton);
        } else {
            w.show_step("Step_US");
            QTest::mouseClick(w.ui->mpu_BnStepUSBackToAnalysis, Qt::LeftButton);
        }
        QTRY_VERIFY(page(w) == QStringLiteral("Step_1") && !w.listScanRunning());
        const int expected = action == QLatin1String("Built-in") ? 1 : all; // Chess alone
        QTRY_COMPARE(w.model()->rowCount(), expected);
        QCOMPARE(field->text(), QString());
    }

    // The keyboard reaches every control of the list's page, forwards and backwards and round
    // again, starting from the search field, where typing a name begins.
    void tabCyclesThroughEveryControlOfTheListFromTheSearchField() {
        auto& w = *window_;
        w.activateWindow();
        QTRY_VERIFY(w.isActiveWindow());
        QTRY_COMPARE(QApplication::focusWidget(), w.ui->mpu_TF_Search);
        const QList<QWidget*> controls = {
            w.ui->mpu_TF_Search,     w.ui->mpu_BnSearch,  w.ui->mpu_Bn_Seled_AppMac,
            w.ui->mpu_BnAll,         w.ui->mpu_BnBuiltIn, w.ui->mpu_BnLargeSize,
            w.ui->mpu_BnOrphans,     w.ui->mpu_ScrollVI,  w.ui->mpu_BnRefresh,
            w.ui->mpu_BnRunAnalysis, w.ui->mpu_BnReviews, w.ui->mpu_BnAbout,
            w.ui->mpu_BnSettings,
        };
        for (const Qt::KeyboardModifiers mods :
             {Qt::KeyboardModifiers{}, Qt::KeyboardModifiers{Qt::ShiftModifier}}) {
            QList<QWidget*> seen;
            for (int i = 0; i < 2 * controls.size(); ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, mods);
                QWidget* now = QApplication::focusWidget();
                if (now == w.ui->mpu_TF_Search) {
                    break;
                }
                seen << now;
            }
            QStringList names;
            for (QWidget* s : seen) {
                names << (s ? s->objectName() : QStringLiteral("(none)"));
            }
            QVERIFY2(seen.size() == controls.size() - 1, qPrintable(names.join(QLatin1Char(' '))));
            for (QWidget* c : controls.mid(1)) {
                QVERIFY2(seen.contains(c), qPrintable(c->objectName() + QStringLiteral(" not in ") +
                                                      names.join(QLatin1Char(' '))));
            }
            QCOMPARE(QApplication::focusWidget(), w.ui->mpu_TF_Search);
        }

        // The grid shows that it has the keyboard: a ring along its edge, at least a line of
        // 2 pixels round it changes.
        auto* grid = w.ui->mpu_ScrollVI;
        const auto look = [&] {
            return w.grab(QRect(grid->mapTo(&w, QPoint()), grid->size()))
                .toImage()
                .convertToFormat(QImage::Format_RGB32);
        };
        const QImage plain = look();
        grid->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(grid->hasFocus());
        const QImage focused = look();
        int changed = 0;
        for (int y = 0; y < plain.height(); ++y) {
            for (int x = 0; x < plain.width(); ++x) {
                changed += plain.pixel(x, y) != focused.pixel(x, y) ? 1 : 0;
            }
        }
        const int edge = 2 * (grid->width() + grid->height());
        QVERIFY2(changed >= 2 * edge - 64, qPrintable(QString::number(changed)));
    }

    // On step 2 Tab leaves each table for the next control rather than walking its cells, so
    // the keyboard reaches Back and Complete Uninstall; the arrows move within a table.
    void tabLeavesStepTwosTablesForItsButtons() {
        auto& w = *window_;
        auto* list = w.ui->mpu_ScrollVI;
        const int row = row_of(w, QStringLiteral("Lumen"));
        QVERIFY(row >= 0);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(w.model()->index(row)).center());
        QTRY_VERIFY(w.selectedRecord());
        QTest::mouseClick(w.ui->mpu_BnRunAnalysis, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(page(w), QStringLiteral("Step_2"), 30000);
        auto* files = w.ui->mpu_TableV_SeledAnalyse_AppFiles;
        QTRY_VERIFY(files->model()->rowCount() > 0);
        w.activateWindow();
        QTRY_VERIFY(w.isActiveWindow());
        files->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(files->hasFocus());
        QList<QWidget*> seen;
        for (int i = 0; i < 12; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            seen << QApplication::focusWidget();
        }
        QStringList names;
        for (QWidget* s : seen) {
            names << (s ? s->objectName() : QStringLiteral("(none)"));
        }
        QVERIFY2(seen.front() != files, qPrintable(names.join(QLatin1Char(' '))));
        for (QWidget* c : std::initializer_list<QWidget*>{w.ui->mpu_TableV_SeledAnalyse_Leftovers,
                                                          w.ui->mpu_BnBacktoStep1,
                                                          w.ui->mpu_BnCompleteUninstall, files}) {
            QVERIFY2(seen.contains(c), qPrintable(c->objectName() + QStringLiteral(" not in ") +
                                                  names.join(QLatin1Char(' '))));
        }
    }

    // A result page gives the keyboard to its Back to List at once: Return goes back, and the
    // focus shows where it is without a first Tab.
    void resultPagesGiveTheKeyboardToBackToList_data() {
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("back");
        QTest::newRow("removed") << "Step_US"
                                 << "mpu_BnStepUSBackToAnalysis";
        QTest::newRow("not removed") << "Step_UF"
                                     << "mpu_BnStepUFBackToList";
    }
    void resultPagesGiveTheKeyboardToBackToList() {
        QFETCH(QString, result);
        QFETCH(QString, back);
        auto& w = *window_;
        w.activateWindow();
        QTRY_VERIFY(w.isActiveWindow());
        // As a removal ends: the keyboard on Complete Uninstall, where it went shown on the page.
        w.show_step("Step_2");
        w.ui->mpu_BnCompleteUninstall->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(w.ui->mpu_BnCompleteUninstall->hasFocus());
        for (QPlainTextEdit* went : {w.ui->txt_RemoveSuccess_Went, w.ui->txt_RemoveFailed_Went}) {
            went->setPlainText(QStringLiteral("In your Trash: /Users/jo/Library/Caches/x"));
            went->show();
        }
        w.show_step(result.toLatin1().constData());
        QTRY_COMPARE(QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                                 : QString(),
                     back);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_COMPARE(page(w), QStringLiteral("Step_1"));
    }

private:
    static bool make_app(const char* name, const char* id) {
        cv::test::BundleSpec bundle_spec;
        bundle_spec.strings = {{"CFBundleName", name}, {"CFBundleIdentifier", id}};
        return cv::test::make_bundle(std::string("/Applications/") + name + ".app", bundle_spec)
            .ok();
    }
    static void select_in(Form_Pelm_Controller& w, const QString& name) {
        int row = -1;
        QTRY_VERIFY((row = row_of(w, name)) >= 0);
        auto* list = w.ui->mpu_ScrollVI;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(w.model()->index(row)).center());
        QTRY_COMPARE(QString::fromStdString(w.selectedRecord()->mpu_str_Name()), name);
    }
    // A click on the list item of that name.
    void select(const QString& name) {
        int row = -1;
        QTRY_VERIFY((row = row_of(*window_, name)) >= 0);
        auto* list = window_->ui->mpu_ScrollVI;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(window_->model()->index(row)).center());
        QTRY_COMPARE(QString::fromStdString(window_->selectedRecord()->mpu_str_Name()), name);
    }

    std::unique_ptr<Form_Pelm_Controller> window_;
};

int main(int argc, char** argv) {
    cv::ui::CustomNSApplication app(argc, argv);
    WindowPersonTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "window_person_test.moc"
