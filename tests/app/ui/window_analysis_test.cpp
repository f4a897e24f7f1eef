// The steps of the real main window: Run Analysis from the list to step 2 and back, what it
// refuses, its Cancel, the progress windows, and the success page's way back to the list.
#include "app/ui/analysis_table.h"
#include "app/ui/leftovers_table.h"
#include "tests/app/ui/window_fixture.h"
#include "ui_Form_Pelm_ShowAnalysis_Controller.h"
#include "ui_Form_Pelm_ShowDelete_Controller.h"
#include "ui_Form_Pelm_ShowScan_Controller.h"

#include <QHeaderView>
#include <QLabel>
#include <QProcess>
#include <QStandardItemModel>
#include <algorithm>
#include <climits>

class WindowAnalysisTest : public MainWindowFixture {
    Q_OBJECT
private slots:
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
                 QStringLiteral("Total: 1 item, 10 Bytes (10 bytes) would be swept"));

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

    // Step 2 says why the difficulty is what it is, in the command line's words; its leftovers
    // come in the order `clearvane-cli leftovers` prints them, with its total, and sort by each
    // column from its title, by pointer and by keyboard, and back to that order.
    void stepTwoSaysWhyAndListsItsLeftoversAsTheCommandLineDoes() {
        auto& w = *window_;
        const QString library = QDir::homePath() + QStringLiteral("/Library/");
        // Beside the ten bytes in HTTPStorages: a cache and a saved state (two places the rating
        // looks in) and web data; the finder reaches them in another order than their paths'.
        const std::pair<QString, int> laid[] = {
            {QStringLiteral("Caches/org.quill/a"), 300},
            {QStringLiteral("Caches/org.quill/b"), 200},
            {QStringLiteral("Saved Application State/org.quill.savedState/windows"), 2},
            {QStringLiteral("WebKit/org.quill/db"), 40},
        };
        for (const auto& [rest, bytes] : laid) {
            QVERIFY(cv::test::write_file((library + rest).toStdString(),
                                         std::string(static_cast<std::size_t>(bytes), 'x'))
                        .ok());
        }
        select(1);
        QTRY_VERIFY(w.detailShown());
        QTest::mouseClick(w.ui->mpu_BnRunAnalysis, Qt::LeftButton);
        QTRY_COMPARE(w.ui->mpu_TVI_UninstallStep->currentWidget()->objectName(),
                     QStringLiteral("Step_2"));
        QCOMPARE(w.ui->mpu_TS_SeledAnalyse_UninstallDifficulty->text(),
                 QStringLiteral("Uninstall Difficulty: Normal"));
        const auto* why = w.findChild<QLabel*>(QStringLiteral("lbl_SeledAnalyse_UDReason"));
        QVERIFY(why != nullptr);
        QVERIFY(why->isVisible());
        QCOMPARE(why->text(),
                 QStringLiteral("Why: traces of it were found in 2 of the 18 places where "
                                "applications leave files (Easy: none, Normal: 1 or 2, Hard: 3, "
                                "Difficult: 4 or more)."));

        // What the command line lists, in its order, and its total line.
        QProcess cli;
        const QString quill = QStringLiteral("/Applications/Quill.app");
        cli.start(QStringLiteral(CLEARVANE_CLI), {QStringLiteral("leftovers"), quill});
        QVERIFY(cli.waitForFinished(30000));
        QCOMPARE(cli.exitCode(), 0);
        QStringList printed = QString::fromUtf8(cli.readAllStandardOutput()).split('\n');
        printed.removeAll(QString());
        QVERIFY(printed.size() > 2);
        const QString total_line = printed.takeLast();
        printed.removeFirst();
        QStringList cli_paths;
        for (const QString& line : printed) {
            cli_paths << line.section(QLatin1Char('\t'), 0, 0);
        }

        auto* table = w.ui->mpu_TableV_SeledAnalyse_Leftovers;
        QAbstractItemModel* model = table->model();
        QTRY_COMPARE(model->rowCount(), 4);
        const auto column = [model](int c) {
            QStringList out;
            for (int r = 0; r < model->rowCount(); ++r) {
                out << model->index(r, c).data().toString();
            }
            return out;
        };
        const QStringList by_path = {
            library + QStringLiteral("Caches/org.quill"),
            library + QStringLiteral("HTTPStorages/org.quill"),
            library + QStringLiteral("Saved Application State/org.quill.savedState"),
            library + QStringLiteral("WebKit/org.quill"),
        };
        QCOMPARE(column(0), by_path);
        QCOMPARE(cli_paths, by_path);
        QCOMPARE(column(1), (QStringList{"500 Bytes", "10 Bytes", "2 Bytes", "40 Bytes"}));
        QCOMPARE(model->index(0, 1).data(Qt::ToolTipRole).toString(), QStringLiteral("500 bytes"));
        QCOMPARE(w.ui->mpu_TF_SeledAnalyse_Leftovers->text(), total_line);
        QCOMPARE(total_line,
                 QStringLiteral("Total: 4 items, 552 Bytes (552 bytes) would be swept"));

        // A click on a title sorts by it, up, then down, then as listed again.
        auto* header = table->horizontalHeader();
        const auto click_title = [header](int section) {
            QTest::mouseClick(
                header->viewport(), Qt::LeftButton, {},
                QPoint(header->sectionViewportPosition(section) + 8, header->height() / 2));
        };
        const QStringList by_size = {by_path[2], by_path[1], by_path[3], by_path[0]};
        click_title(1);
        QCOMPARE(column(0), by_size);
        click_title(1);
        QCOMPARE(column(0), (QStringList{by_size[3], by_size[2], by_size[1], by_size[0]}));
        click_title(1);
        QCOMPARE(column(0), by_path);
        click_title(0);
        QCOMPARE(column(0), by_path);
        click_title(0);
        QCOMPARE(column(0), (QStringList{by_path[3], by_path[2], by_path[1], by_path[0]}));
        click_title(0);
        click_title(2);
        QStringList reasons = column(2);
        QStringList sorted = reasons;
        std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
            return a.compare(b, Qt::CaseInsensitive) < 0;
        });
        QCOMPARE(reasons, sorted);
        click_title(2);
        click_title(2);
        QCOMPARE(column(0), by_path);

        // The keyboard: Tab from the files reaches the titles, which show their focus; Right
        // picks Size, Space sorts by it as a click does.
        auto* files = w.ui->mpu_TableV_SeledAnalyse_AppFiles;
        files->setFocus(Qt::TabFocusReason);
        QTest::keyClick(files, Qt::Key_Tab);
        QCOMPARE(w.focusWidget(), header);
        QTest::keyClick(header, Qt::Key_Right);
        QTest::keyClick(header, Qt::Key_Space);
        QCOMPARE(column(0), by_size);
        QTest::keyClick(header, Qt::Key_Space);
        QTest::keyClick(header, Qt::Key_Space);
        QCOMPARE(column(0), by_path);
        QTest::keyClick(header, Qt::Key_Right);
        QTest::keyClick(header, Qt::Key_Space);
        QCOMPARE(column(2), sorted);
        // Tab goes on to the rows below the titles.
        QTest::keyClick(header, Qt::Key_Tab);
        QCOMPARE(w.focusWidget(), table);

        QTest::mouseClick(w.ui->mpu_BnBacktoStep1, Qt::LeftButton);
        QVERIFY(listed());
        for (const QString& folder :
             {QStringLiteral("Caches/org.quill"), QStringLiteral("Saved Application State"),
              QStringLiteral("WebKit/org.quill")}) {
            QVERIFY(QDir(library + folder).removeRecursively());
        }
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
};

class AnalysisPartsTest : public WindowPartsFixture {
    Q_OBJECT
private slots:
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
};

int main(int argc, char** argv) {
    return run_window_tests<WindowAnalysisTest, AnalysisPartsTest>(argc, argv);
}

#include "window_analysis_test.moc"
