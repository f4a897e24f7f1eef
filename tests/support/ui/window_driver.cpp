/*
 * Operates the main window with synthetic clicks and keys and reads its state back from its model
 * and widgets. The waiting helpers use QTest::qWaitFor, which runs the event loop while it polls,
 * and report a timeout as false or null. A helper that waits twice gives each wait the full
 * timeout. when() is for callers that will be blocked in a nested event loop: a timer checks and
 * acts for them.
 */
#include "tests/support/ui/window_driver.h"

#include "app/ui/app_list.h"
#include "app/ui/removal_engine_dialog.h"
#include "ui_Form_Pelm_Controller.h"

#include <QApplication>
#include <QFileInfo>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace cv::test::window {

QString page(const Form_Pelm_Controller& w) {
    return w.ui->mpu_TVI_UninstallStep->currentWidget()->objectName();
}

QStringList names(const Form_Pelm_Controller& w) {
    QStringList out;
    for (int r = 0; r < w.model()->rowCount(); ++r) {
        out << w.model()->index(r).data().toString();
    }
    return out;
}

int row_of(const Form_Pelm_Controller& w, const QString& name) {
    return static_cast<int>(names(w).indexOf(name));
}

void click_row(Form_Pelm_Controller& w, int row) {
    auto* list = w.ui->mpu_ScrollVI;
    // visualRect is in viewport coordinates, so the click goes to the viewport and not to the list
    // widget.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(w.model()->index(row)).center());
}

bool listed(const Form_Pelm_Controller& w, int timeout_ms) {
    // Also true at once when no scan is running, so the scan has to be started first.
    return QTest::qWaitFor([&] { return !w.listScanRunning(); }, timeout_ms);
}

void search(Form_Pelm_Controller& w, const QString& text) {
    w.ui->mpu_TF_Search->clear();
    QTest::keyClicks(w.ui->mpu_TF_Search, text);
    QTest::mouseClick(w.ui->mpu_BnSearch, Qt::LeftButton);
}

bool select(Form_Pelm_Controller& w, const QString& name, int timeout_ms) {
    int row = -1;
    // The row is looked up anew at each poll, since the list may still be filling.
    if (!QTest::qWaitFor([&] { return (row = row_of(w, name)) >= 0; }, timeout_ms)) {
        return false;
    }
    click_row(w, row);
    return QTest::qWaitFor(
        [&] {
            return w.selectedRecord() &&
                   QString::fromStdString(w.selectedRecord()->mpu_str_Name()) == name;
        },
        timeout_ms);
}

QMessageBox* shown_message(const QObject& parent, const char* name) {
    auto* box = parent.findChild<QMessageBox*>(QLatin1String(name));
    return box != nullptr && box->isVisible() ? box : nullptr;
}

QMessageBox* confirm_removal(Form_Pelm_Controller& w, const char* answer, int timeout_ms,
                             QString* question) {
    // The click must return while the sheet is open, or the wait below starts too late.
    QTest::mouseClick(w.ui->mpu_BnCompleteUninstall, Qt::LeftButton);
    QMessageBox* sheet = nullptr;
    if (!QTest::qWaitFor([&] { return (sheet = shown_message(w, "removeAlert")) != nullptr; },
                         timeout_ms)) {
        return nullptr;
    }
    if (question != nullptr) {
        *question = sheet->informativeText();
    }
    if (answer == nullptr) {
        return sheet;
    }
    if (auto* button = sheet->findChild<QPushButton*>(QLatin1String(answer))) {
        QTest::mouseClick(button, Qt::LeftButton);
    }
    return sheet;
}

bool close_removal_engine_sheet(Form_Pelm_Controller& w, int timeout_ms) {
    auto* sheet = w.mpr_WC_ShowRSATip.get();
    if (!QTest::qWaitFor([&] { return sheet->isVisible(); }, timeout_ms)) {
        return false;
    }
    sheet->BnClick_Close();
    return QTest::qWaitFor([&] { return !sheet->isVisible(); }, timeout_ms);
}

void when(QObject* context, std::function<bool()> ready, std::function<void()> act) {
    auto* poll = new QTimer(context);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll,
                     [poll, ready = std::move(ready), act = std::move(act)] {
                         if (!ready()) {
                             return;
                         }
                         // Stopped before act(), which may run its own event loop where the timer
                         // would fire again. deleteLater, because this runs inside the timer's own
                         // signal.
                         poll->stop();
                         poll->deleteLater();
                         act();
                     });
    poll->start();
}

bool runs_modally(const QWidget* w) {
    // A modal window covered by another modal one is not the active one and gives false.
    return w != nullptr && w->isVisible() && QApplication::activeModalWidget() == w;
}

bool exists(const QString& path) {
    // QFileInfo::exists follows links and is false for a broken one, hence the second test.
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

} // namespace cv::test::window
