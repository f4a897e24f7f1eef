// The list actions of the real main window read the bundles off the main thread: what they list,
// and what a second request, a search, Run Analysis or Large size does while a scan is in flight.
#include "tests/app/ui/window_fixture.h"

#include <QScopeGuard>
#include <QSignalSpy>

class WindowScanTest : public MainWindowFixture {
    Q_OBJECT
private slots:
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
};

int main(int argc, char** argv) {
    return run_window_tests<WindowScanTest>(argc, argv);
}

#include "window_scan_test.moc"
