// The menus, sheets and secondary windows of the real window: About, the difficulty's explanation,
// the start-up agreement, the untrusted-apps sheet and the Removal Engine dialog's texts.
#include "app/ui/hover_controls.h"
#include "app/ui/images.h"
#include "app/ui/removal_engine_dialog.h"
#include "tests/app/ui/window_fixture.h"
#include "ui_Form_Pelm_About_Controller.h"
#include "ui_Form_Pelm_LoadEULA_Controller.h"
#include "ui_Form_Pelm_ShowRSATip_Controller.h"
#include "ui_Form_Pelm_ShowUDTip_Controller.h"
#include "ui_Form_Pelm_UntrustedAppsTip_Controller.h"

#include <QMenu>
#include <QMenuBar>

// Opens the windows that appear over the main window or before it, acts on them as a user would
// and checks their texts and how they end. Some run modally and block the call that opens them, so
// a test first arms when(), whose action fires from inside the modal loop, and then makes that
// call. Sheets return at once and are awaited with QTRY macros. The second class builds its
// controllers itself; its agreement tests depend on the support folder on disk, whose presence
// lets a start skip the agreement, so they remove it first and leave it in place for later tests.
class WindowSheetsTest : public MainWindowFixture {
    Q_OBJECT
private slots:
    void menuBarHasAboutAndQuitOnCtrlQ() {
        auto& w = *window_;
        auto* about = w.findChild<QAction*>(QStringLiteral("menuAbout"));
        auto* quit = w.findChild<QAction*>(QStringLiteral("menuQuit"));
        QVERIFY(about && quit);
        // The menu must hang in the window's menu bar; finding it by name would also succeed for a
        // menu that is not shown anywhere.
        QVERIFY(w.menuBar()->actions().contains(
            w.findChild<QMenu*>(QStringLiteral("mainMenu"))->menuAction()));
        QCOMPARE(about->text(), QStringLiteral("About"));
        QCOMPARE(quit->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));

        // About opens the about window modally over the main window, like the top bar's button.
        auto* aboutWindow = w.mpr_WC_About.get();
        bool modal = false;
        // Armed before trigger(), which does not return until the about window has ended. The
        // reject() inside is what ends it; without it the test would hang.
        when(
            aboutWindow, [&] { return runs_modally(aboutWindow); },
            [&] {
                modal = true;
                aboutWindow->reject();
            });
        about->trigger();
        // Still false if the window never ran modally, since the flag is set nowhere but in the
        // action above.
        QVERIFY(modal);

        // The action quits the application; here only that Ctrl+Q reaches it.
        QVERIFY(QObject::disconnect(quit, &QAction::triggered, qApp, nullptr));
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.activateWindow();
        // A window shortcut fires only while its window is active.
        QTRY_VERIFY(w.isActiveWindow());
        bool quitRequested = false;
        auto connection = connect(quit, &QAction::triggered, [&] { quitRequested = true; });
        QTest::keyClick(&w, Qt::Key_Q, Qt::ControlModifier);
        // The lambda writes to a local variable through a reference and the action outlives this
        // function, so the connection must not stay.
        disconnect(connection);
        QVERIFY(quitRequested);
    }

    void difficultyExplanationOpensAsASheetAndEndsOnIt() {
        auto& w = *window_;
        QTest::mouseClick(w.ui->mpu_TF_UDTip, Qt::LeftButton);
        auto* tip = w.mpr_WC_ShowUDTip.get();
        // The sheet does not block the click that opens it, so its appearance is awaited here.
        QTRY_VERIFY(tip->isVisible());
        QCOMPARE(tip->windowModality(), Qt::WindowModal);
        QTest::mouseClick(tip->ui->Bn_Yes, Qt::LeftButton);
        QTRY_VERIFY(!tip->isVisible());
    }
};

// Creates the windows directly, with texts, actions or a missing parent chosen by the test, to
// reach states the running main window would not show.
class SheetsPartsTest : public WindowPartsFixture {
    Q_OBJECT
private slots:
    // The version line: the release year of the build's settings and the bundle's short version.
    void aboutShowsTheBundleTextsAndOpensTheSiteAndSupport_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("versionShown");
        QTest::addColumn<QString>("copyright");
        QTest::addColumn<QString>("shown");
        const QString year = QLatin1String(cv::settings::AppReleaseYear);
        // The year comes from the settings, so the expected line follows them: "Version: ", the
        // year, then " 5.1.2".
        QTest::newRow("with both") << "5.1.2" << QStringLiteral("Version: ") + year + " 5.1.2"
                                   << "(c) 2023 Clearvane"
                                   << "(c) 2023 Clearvane";
        // With neither text given, the two labels show just the bare words.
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
        // A table column holds plain strings, so an empty one stands for a missing bundle entry
        // and becomes an empty optional.
        const auto given = [](const QString& s) {
            return s.isEmpty() ? std::nullopt : std::optional(s.toStdString());
        };
        cv::ui::Form_Pelm_About_Controller about(given(version), given(copyright));
        QCOMPARE(about.ui->mpu_TF_Version->text(), versionShown);
        QCOMPARE(about.ui->mpu_TF_Copyright->text(), shown);
        QCOMPARE(about.ui->mpu_TF_SiteURL->text(), kBase);
        QCOMPARE(about.ui->mpu_TF_EmailURL->text(), QLatin1String(cv::settings::SupportEmail));
        QTest::mouseClick(about.ui->mpu_TF_SiteURL, Qt::LeftButton);
        // Checked between the two clicks because the next one overwrites the address.
        QCOMPARE(opened, kBase);
        QTest::mouseClick(about.ui->mpu_TF_EmailURL, Qt::LeftButton);
        QCOMPARE(opened, kMailSupport);
    }

    // Continue without the tick reminds and stays; with it the start goes on and the support
    // folder is made, so the next start skips the agreement.
    void agreementContinuesOnlyOnceAccepted() {
        QDir support(support_folder());
        // The folder's absence is what makes awakeFromNib() show the agreement. Removing a folder
        // that does not exist also succeeds, so the test does not depend on what ran before.
        QVERIFY(support.removeRecursively());
        Form_Pelm_Controller w;
        QString reminder, reminderInfo;
        bool stayedOpen = false;
        when(
            &w, [&] { return runs_modally(w.mpr_WC_LoadEULA.get()); },
            [&] {
                auto* eula = w.mpr_WC_LoadEULA.get();
                QTest::mouseClick(eula->ui->Bn_Continue, Qt::LeftButton);
                // If no alert comes up, the two texts stay empty and the comparisons after the run
                // fail.
                if (auto* alert = eula->findChild<QMessageBox*>(QStringLiteral("alert"))) {
                    reminder = alert->text();
                    reminderInfo = alert->informativeText();
                    alert->close();
                }
                // Stored rather than verified here: a failing QVERIFY would leave only this
                // lambda, and the modal run would go on with nothing to end it.
                stayedOpen = eula->isVisible();
                QTest::mouseClick(eula->ui->mpu_TF_PrivacyPolicy, Qt::LeftButton);
                // The tick comes after the first attempt, so the same window is seen both refusing
                // and accepting.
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
        // The folder was removed at the start, so it can only have come from accepting the
        // agreement.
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
        // Kept so that the real function can be put back after the run.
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
        // Restored before the checks, since a failing one returns from the test at once. The
        // replacement refers to local variables and must not be callable once they are gone.
        cv::ui::terminate_application = real;
        QVERIFY(!started);
        QCOMPARE(terminated, 1);
        // A folder left behind by declining would let the next start pass without the agreement.
        QVERIFY(!support.exists());
        // Puts the folder back for the tests that follow: they call awakeFromNib() with nothing
        // armed to answer an agreement, and would hang in its modal run.
        QVERIFY(QDir().mkpath(support.path()));
    }

    void untrustedAppsSheetListsEveryEntry() {
        Form_Pelm_Controller w;
        // Relies on the support folder being there, as no agreement is expected or answered here.
        QVERIFY(w.awakeFromNib());
        w.show();
        auto* tip = w.mpr_WC_UntrustedAppsTip.get();
        QCOMPARE(tip->mpu_ParentWindow.data(), &w);
        // Two entries are identical on purpose: the sheet has to show both, in the order given,
        // and not merge them.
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
            // The rows hold widgets rather than item texts. The cast gives null for any other kind
            // of cell, which the next line catches before it is used.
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
        // Reloading an emptied list has to take the old rows away, not just add new ones.
        tip->reloadData();
        QCOMPARE(table->rowCount(), 0);
    }

    // Every text of the Removal Engine dialog shows whole: each wrapped explanation gets the
    // lines it needs at the dialog's width, in either state of the engine row, and the dialog
    // grows rather than clip them.
    void removalEngineDialogShowsEveryTextWhole_data() {
        QTest::addColumn<bool>("installed");
        QTest::addColumn<int>("width");
        // Two states by three widths give six rows, named for example "missing at 420".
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
        // This answer decides the state of the engine row: no need to install means installed, and
        // the uninstall button shows.
        actions.is_need_install = [installed] { return !installed; };
        cv::ui::Form_Pelm_ShowRSATip_Controller dialog(actions, QDir::homePath().toStdString());
        QCOMPARE(dialog.size(), QSize(560, dialog.heightForWidth(560))); // the designed width
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTRY_VERIFY(dialog.shownCycles() > 0);
        QCOMPARE(dialog.ui->mpu_BnUninstallCore->isVisible(), installed);
        // The height of 360 is only a request: where the wrapped texts need more, the dialog has
        // to end up taller. The width likewise stops at the layout's minimum, so 300 may come out
        // wider.
        dialog.resize(width, 360);
        // The narrowest the layout allows, and never shorter than the wrapped texts need.
        QTRY_COMPARE(dialog.width(), std::max(width, dialog.minimumWidth()));
        QTRY_VERIFY(dialog.height() >= dialog.heightForWidth(dialog.width()));
        int wrapped = 0;
        for (const QLabel* label : dialog.findChildren<QLabel*>()) {
            // Passes over labels that show no text now, and the image buttons, which turn up among
            // the labels as well.
            if (!label->isVisible() || label->text().isEmpty() ||
                qobject_cast<const ImageView_BnInOut_Sel*>(label)) {
                continue;
            }
            // Names the label and its size in a failure message, in the form "name 520x34".
            const QString what = label->objectName() + QLatin1Char(' ') +
                                 QString::number(label->width()) + QLatin1Char('x') +
                                 QString::number(label->height());
            // The height of a wrapped text depends on its width, so it is asked for at the width
            // the label really has. A one-line text has a fixed need, and both directions are
            // compared with its size hint.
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
        // Keeps the loop from passing for want of anything to check: a label that was hidden or
        // lost its word wrap would lower the count.
        QCOMPARE(wrapped, 4); // the introduction, both explanations and the exclusions'
    }

    // Without a parent window set, ending the sheet does nothing.
    void difficultyExplanationShowsItsTextAndEndsOnItsParentOnly() {
        // Built alone and given no parent window, unlike the explanation the main window owns.
        cv::ui::Form_Pelm_ShowUDTip_Controller orphan;
        const QString email = QLatin1String(cv::settings::SupportEmail);
        // The address is spliced in from the settings, so the expected text changes along with
        // them.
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
        // The button was pressed, but with no parent to end the sheet on, the window has to stay
        // open.
        QVERIFY(orphan.isVisible());
        // Writing to support does not depend on a parent, so this button still works here.
        QTest::mouseClick(orphan.ui->Bn_ContactUs, Qt::LeftButton);
        QCOMPARE(opened, kMailSupport);
    }
};

int main(int argc, char** argv) {
    return run_window_tests<WindowSheetsTest, SheetsPartsTest>(argc, argv);
}

#include "window_sheets_test.moc"
