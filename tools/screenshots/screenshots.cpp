// Writes a PNG of each step and window of the application into the folder given, driving the
// real window over whatever world it runs in (tools/screenshots runs it in the sample world).
#include "app/ui/app_list.h"
#include "app/ui/application.h"
#include "app/ui/main_window.h"
#include "app/ui/windows.h"
#include "ui_Form_Pelm_About_Controller.h"
#include "ui_Form_Pelm_Controller.h"
#include "ui_Form_Pelm_LoadEULA_Controller.h"
#include "ui_Form_Pelm_ShowAnalysis_Controller.h"
#include "ui_Form_Pelm_ShowScan_Controller.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTest>
#include <cstdio>

namespace {

void settle(int ms = 150) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

bool save(QWidget& w, const QString& dir, const char* name) {
    w.show();
    w.raise();
    settle();
    const QString path = dir + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png");
    const bool ok = w.grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", path.toLocal8Bit().constData());
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: clearvane-screenshots FOLDER\n");
        return 2;
    }
    cv::ui::CustomNSApplication app(argc, argv);
    const QString dir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(dir);
    cv::ui::open_url = [](const QString&) {};
    bool ok = true;

    // The agreement as a first start shows it, before its folder exists.
    {
        cv::ui::Form_Pelm_LoadEULA_Controller eula;
        ok &= save(eula, dir, "eula");
    }
    QDir().mkpath(QDir::homePath() + QStringLiteral("/Library/Application Support/Clearvane"));

    cv::ui::Form_Pelm_Controller w;
    w.resize(1000, 700);
    if (!w.awakeFromNib()) {
        return 1;
    }
    w.show();
    w.start();
    settle(800);
    // The world has no newer version to offer: show the link as a start that found one does.
    w.ui->mpu_TF_CanUpdateInfo->show();
    ok &= save(w, dir, "step1-list");

    auto* list = w.ui->mpu_ScrollVI;
    if (w.model()->rowCount() > 0) {
        const QRect r = list->visualRect(w.model()->index(0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
    }
    ok &= save(w, dir, "step1-selected");

    w.mpr_WC_ShowScan->ui->mpu_PBar_Scan->setRange(0, 10);
    w.mpr_WC_ShowScan->ui->mpu_PBar_Scan->setValue(4);
    w.mpr_WC_ShowScan->show();
    w.mpr_WC_ShowScan->ui->mpu_TF_Scan_AppName->setText(QStringLiteral("Lumen"));
    ok &= save(*w.mpr_WC_ShowScan, dir, "window-size-scan");
    w.mpr_WC_ShowScan->hide();

    w.mpr_WC_ShowAnalysis->ui->mpu_TF_Analysis_AppName->setText(QStringLiteral("Lumen"));
    w.mpr_WC_ShowAnalysis->ui->mpu_TF_Analysis_StageTip->setText(
        QStringLiteral("Analyzing at the first stage..."));
    ok &= save(*w.mpr_WC_ShowAnalysis, dir, "window-analysis");
    w.mpr_WC_ShowAnalysis->hide();
    ok &= save(*w.mpr_WC_ShowDelete, dir, "window-delete");
    w.mpr_WC_ShowDelete->hide();
    ok &= save(*w.mpr_WC_About, dir, "window-about");
    w.mpr_WC_About->hide();
    ok &= save(*w.mpr_WC_ShowUDTip, dir, "window-difficulty");
    w.mpr_WC_ShowUDTip->hide();
    // Rows as a scan that met two listed names leaves them.
    if (w.mpu_marray_UntrustedApps.empty()) {
        for (const char* name : {"Mouse Tamer", "Portable Player"}) {
            w.mpu_marray_UntrustedApps.push_back(
                {cv::make_image(cv::ImageRef::Kind::Resource, "UAPPSWARN"), name});
        }
    }
    ok &= save(*w.mpr_WC_UntrustedAppsTip, dir, "window-untrusted");
    w.mpr_WC_UntrustedAppsTip->hide();

    w.BnClick_RunAnalysis();
    ok &= save(w, dir, "step2-analysis");
    // The success page as the uninstall driver fills it.
    w.set_background("Main_bg_Step3");
    w.show_step("Step_US");
    w.ui->mpu_TF_SeledRemoveSuccess_AppName->setText(
        QStringLiteral("Beacon has been successfully removed."));
    w.ui->mpu_TF_SeledRemoveSuccess_AppDirsFiles->setText(
        QStringLiteral("2 folders and 2 files in total have been deleted, and freed up 43.16 KB "
                       "drive space."));
    w.ui->mpu_TF_SeledRemoveSuccess_Note->setText(
        QStringLiteral("Note: if you still find the related processes of Beacon running, please "
                       "restart your macOS device. And the related processes will be completely "
                       "removed after reboot."));
    ok &= save(w, dir, "step3-success");
    return ok ? 0 : 1;
}
