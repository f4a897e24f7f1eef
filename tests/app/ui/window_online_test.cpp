// The main window with the world's vendor web service answering: the malware list it loads on
// the first scan, and the untrusted-apps sheet a user hears of once for each scan that newly
// finds a match.
#include "app/ui/application.h"
#include "app/ui/hover_controls.h"
#include "app/ui/main_window.h"
#include "app/ui/removal_engine_dialog.h"
#include "app/ui/windows.h"
#include "platform/dispatch/dispatch.h"
#include "tests/support/fixture.h"
#include "tests/support/vendor_web.h"
#include "ui_Form_Pelm_Controller.h"
#include "ui_Form_Pelm_UntrustedAppsTip_Controller.h"

#include <QDir>
#include <QTest>

using cv::ui::Form_Pelm_Controller;

class WindowOnlineTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        cv::test::require_world();
        cv::test::BundleSpec bundle_spec;
        // "MacKeeper" is on the sample malware list; Quill is not.
        bundle_spec.strings = {{"CFBundleName", "MacKeeper"},
                               {"CFBundleIdentifier", "com.mackeeper.MacKeeper"}};
        QVERIFY(cv::test::make_bundle("/Applications/MacKeeper.app", bundle_spec).ok());
        bundle_spec.strings = {{"CFBundleName", "Quill"}, {"CFBundleIdentifier", "org.quill"}};
        QVERIFY(cv::test::make_bundle("/Applications/Quill.app", bundle_spec).ok());
        QDir().mkpath(QDir::homePath() + QStringLiteral("/Library/Application Support/Clearvane"));
    }

    void untrustedApplicationIsToldOnceForEachScanThatNewlyFindsOne() {
        cv::test::BundleSpec bundle_spec;
        Form_Pelm_Controller w;
        QVERIFY(w.awakeFromNib());
        w.show();
        w.start();
        auto* tip = w.mpr_WC_UntrustedAppsTip.get();
        QTRY_VERIFY_WITH_TIMEOUT(tip->isVisible(), 15000);
        auto* table = tip->ui->mpu_tv_UntrustedApps;
        QCOMPARE(table->rowCount(), 1);
        auto* cell = qobject_cast<view_UntrustedApps*>(table->cellWidget(0, 0));
        QVERIFY(cell);
        QCOMPARE(cell->mpu_tf_App()->text(), QStringLiteral("MacKeeper"));
        QTest::mouseClick(tip->ui->Bn_Close, Qt::LeftButton);
        QTRY_VERIFY(!tip->isVisible());
        // Once for that scan: the check half a second after the first scan does not repeat it.
        // That check was posted when the scan ended; a task posted now, due as long after, runs
        // behind it.
        bool checked = false;
        cv::dispatch::async_main([&checked] {
            cv::dispatch::after_main(std::chrono::milliseconds(500),
                                     [&checked] { checked = true; });
        });
        QTRY_VERIFY(checked);
        QVERIFY(!tip->isVisible());

        // A new scan that finds it again marks it again, the list rebuilt, not grown, but has
        // nothing new to tell; one that finds another name tells of both.
        QTest::mouseClick(w.ui->mpu_BnRefresh, Qt::LeftButton);
        QTRY_VERIFY(!w.listScanRunning() && w.model()->rowCount() == 2);
        QTRY_COMPARE(w.mpu_marray_UntrustedApps.size(), std::size_t{1});
        QVERIFY(!QTest::qWaitFor([&] { return tip->isVisible(); }, 1000));
        bundle_spec.strings = {{"CFBundleName", "Genieo"}, {"CFBundleIdentifier", "com.genieo"}};
        QVERIFY(cv::test::make_bundle("/Applications/Genieo.app", bundle_spec).ok());
        QTest::mouseClick(w.ui->mpu_BnRefresh, Qt::LeftButton);
        QTRY_VERIFY(tip->isVisible());
        QCOMPARE(w.mpu_marray_UntrustedApps.size(), std::size_t{2});
        QCOMPARE(table->rowCount(), 2);
        tip->BnClick_Close();
        QTRY_VERIFY(!tip->isVisible());
        QVERIFY(QDir(QStringLiteral("/Applications/Genieo.app")).removeRecursively());
    }

    // A service that does not answer holds neither the window nor the list: the list fills,
    // unmarked; the next scan after the failed download tries again, and the marks and the sheet
    // come when the list arrives.
    void listShowsWithoutWaitingForTheMalwareList() {
        const std::string list_path = cv::test::web::kDb + "ml_list.txt";
        cv::test::web::control(R"({")" + list_path + R"(": {"hang": true}})");
        Form_Pelm_Controller w;
        QVERIFY(w.awakeFromNib());
        w.show();
        w.start();
        QTRY_COMPARE(w.model()->rowCount(), 2);
        QVERIFY(w.malwareListFetching()); // filled while the download still waits
        QVERIFY(!w.mpu_bool_MalwareListLoaded());
        QVERIFY(w.mpu_marray_UntrustedApps.empty());
        auto* tip = w.mpr_WC_UntrustedAppsTip.get();
        QVERIFY(!tip->isVisible());

        cv::test::web::control("{}\n");
        // Until the hanging download gives up (10 seconds), a refresh starts no second one.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                QTest::mouseClick(w.ui->mpu_BnRefresh, Qt::LeftButton);
                return w.mpu_bool_MalwareListLoaded();
            }(),
            30000);
        // The Removal Engine dialog opened by itself over the unmarked list (this world has no
        // helper): the sheet waits until it is closed.
        QTRY_VERIFY(w.removalEngineChecked());
        QVERIFY(w.mpr_WC_ShowRSATip->isVisible());
        QVERIFY(!QTest::qWaitFor([&] { return tip->isVisible(); }, 500));
        w.mpr_WC_ShowRSATip->BnClick_Close();
        QTRY_VERIFY(tip->isVisible());
        QCOMPARE(w.mpu_marray_UntrustedApps.size(), std::size_t{1});
        QCOMPARE(w.mpu_marray_UntrustedApps[0].app_name, std::string("MacKeeper"));
    }
};

int main(int argc, char** argv) {
    cv::ui::CustomNSApplication app(argc, argv);
    WindowOnlineTest t;
    return QTest::qExec(&t, argc, argv);
}
#include "window_online_test.moc"
