// Drives the real window through one journey (list, search, select, analyse, Complete Uninstall,
// result page, back to the list) with Qt Test's clicks, and writes a PNG of each state it reached
// into the folder given, with summary.txt saying what was found and what the removal took. Each
// state is checked before its picture; nothing is written into a window. It runs from inside the
// installed bundle, signed as the application, so the root helper accepts it
// (tools/screenshots/screenshots lays out the sample world around it).
//
//   clearvane-screenshots FOLDER [APPLICATION]   (APPLICATION defaults to Lumen)
#include "app/ui/app_delegate.h"
#include "app/ui/app_list.h"
#include "app/ui/application.h"
#include "app/ui/exclusions_panel.h"
#include "app/ui/history_window.h"
#include "app/ui/hover_controls.h"
#include "app/ui/leftovers_table.h"
#include "app/ui/main_window.h"
#include "app/ui/orphans_view.h"
#include "app/ui/removal_engine_dialog.h"
#include "app/ui/windows.h"
#include "tests/support/ui/window_driver.h"
#include "ui_Form_Pelm_Controller.h"
#include "ui_Form_Pelm_ShowRSATip_Controller.h"
#include "ui_Form_Pelm_UntrustedAppsTip_Controller.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QTest>
#include <QTextStream>
#include <cstdio>
#include <functional>

using cv::test::window::exists;
using cv::test::window::page;
using cv::test::window::row_of;
using cv::ui::Form_Pelm_Controller;

namespace {

constexpr int kRemovalTimeout = 120000;

// Lets what the last step started draw itself.
void settle() {
    QTest::qWait(200);
}

struct Journey {
    QString dir;
    int step = 0;
    bool ok = true;
    QStringList summary;

    bool shot(QWidget& w, const char* name) {
        w.raise();
        settle();
        const QString path =
            QStringLiteral("%1/%2-%3.png").arg(dir).arg(++step, 2, 10, QLatin1Char('0')).arg(name);
        const bool saved = w.grab().save(path);
        std::printf("%s %s\n", saved ? "wrote" : "FAILED", path.toLocal8Bit().constData());
        ok &= saved;
        return saved;
    }
    // The window as a person sees it: the screen where it lies, with any sheet over it.
    bool shot_seen(QWidget& w, const char* name) {
        w.raise();
        settle();
        const QString path =
            QStringLiteral("%1/%2-%3.png").arg(dir).arg(++step, 2, 10, QLatin1Char('0')).arg(name);
        const QRect area = w.frameGeometry();
        QScreen* screen = w.screen();
        const bool saved =
            screen != nullptr &&
            screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).save(path);
        std::printf("%s %s\n", saved ? "wrote" : "FAILED", path.toLocal8Bit().constData());
        ok &= saved;
        return saved;
    }
    bool fail(const QString& why) {
        std::fprintf(stderr, "clearvane-screenshots: %s\n", why.toLocal8Bit().constData());
        summary << QStringLiteral("STOPPED: ") + why;
        ok = false;
        return false;
    }
};

// The progress windows run modally, so the click that opens one returns only once it has closed:
// a timer, which the modal run keeps serving, takes the picture while the window shows, unless
// `watch` has gone by then.
void shoot_when_shown(Journey& j, QObject& watch, QWidget* window, const char* name) {
    cv::test::window::when(
        &watch, [window] { return window->isVisible(); },
        [&j, window, name] { j.shot(*window, name); });
}

// Searches for name through the search field and selects its row with a click.
bool search_and_select(Journey& j, Form_Pelm_Controller& w, const QString& name, bool shoot) {
    cv::test::window::search(w, name);
    if (!QTest::qWaitFor([&] { return row_of(w, name) >= 0; }, 10000)) {
        return j.fail(QStringLiteral("%1 is not in the list").arg(name));
    }
    if (shoot) {
        j.shot(w, "search");
    }
    if (!cv::test::window::select(w, name, 10000)) {
        return j.fail(QStringLiteral("%1 could not be selected").arg(name));
    }
    return true;
}

// Where a removed item went, as the removal found it on disk afterwards (root's Trash as the
// helper found it there: only root may look).
QString went_to(const cv::ItemWent& went) {
    const QString entry = QString::fromStdString(went.entry);
    switch (went.to) {
    case cv::ItemWent::To::UserTrash:
        return QStringLiteral("the user's Trash, as ") + entry;
    case cv::ItemWent::To::RootTrash:
        return QStringLiteral("root's Trash, as ") + entry;
    case cv::ItemWent::To::Deleted:
        return QStringLiteral("deleted (in neither Trash)");
    case cv::ItemWent::To::Unknown:
        return QStringLiteral("gone, not into the user's Trash (root's not fully listed)");
    }
    return QStringLiteral("deleted (in neither Trash)");
}

// The History window from the menu, once the removal is recorded: the removal first and
// selected, with where each of its items went. Nothing is put back.
bool history(Journey& j, Form_Pelm_Controller& w, const QString& name) {
    auto* action = w.findChild<QAction*>(QStringLiteral("menuHistory"));
    if (action == nullptr) {
        return j.fail(QStringLiteral("the menu has no History of Removals"));
    }
    action->trigger();
    cv::ui::HistoryWindow* h = w.historyWindow();
    if (h == nullptr ||
        !QTest::qWaitFor([&] { return h->isVisible() && h->removals()->rowCount() > 0; }, 10000)) {
        return j.fail(QStringLiteral("the History window does not list the removal"));
    }
    if (!h->removals()->item(0, 1)->text().startsWith(name) || h->items()->rowCount() == 0) {
        return j.fail(QStringLiteral("the History window's newest removal is not %1's").arg(name));
    }
    h->resize(900, 520);
    j.shot(*h, "history");
    j.summary << QStringLiteral("History: %1 removal(s); the newest, %2, by %3: %4 in your Trash, "
                                "%5 in root's Trash, %6 deleted.")
                     .arg(h->removals()->rowCount())
                     .arg(h->removals()->item(0, 1)->text(), h->removals()->item(0, 2)->text(),
                          h->removals()->item(0, 3)->text(), h->removals()->item(0, 4)->text(),
                          h->removals()->item(0, 5)->text());
    h->close();
    return true;
}

bool run(Journey& j, Form_Pelm_Controller& w, const QString& name) {
    w.show();
    w.start();
    if (!QTest::qWaitFor([&] { return w.model()->rowCount() > 0 && !w.malwareListFetching(); },
                         30000)) {
        return j.fail(QStringLiteral("the list did not fill"));
    }
    settle();
    j.summary << QStringLiteral("Found %1 applications.").arg(w.model()->rowCount());
    // The untrusted names the malware list met show their sheet over the list.
    if (!w.mpu_marray_UntrustedApps.empty() &&
        QTest::qWaitFor(
            [&] { return w.mpr_WC_UntrustedAppsTip && w.mpr_WC_UntrustedAppsTip->isVisible(); },
            5000)) {
        QStringList names;
        for (const auto& a : w.mpu_marray_UntrustedApps) {
            names << QString::fromStdString(a.app_name);
        }
        j.summary << QStringLiteral("Marked untrusted (on the malware list): ") +
                         names.join(QStringLiteral(", "));
        j.shot_seen(w, "untrusted");
        // Closed with its own button, as the person closes it.
        QTest::mouseClick(w.mpr_WC_UntrustedAppsTip->ui->Bn_Close, Qt::LeftButton);
        if (!QTest::qWaitFor([&] { return !w.mpr_WC_UntrustedAppsTip->isVisible(); }, 5000)) {
            return j.fail(QStringLiteral("the untrusted sheet did not close"));
        }
        settle();
    }
    j.shot(w, "list");
    // The keyboard starts in the search field; Tab takes it on round the page to the grid.
    w.activateWindow();
    if (!QTest::qWaitFor([&] { return w.isActiveWindow(); }, 5000)) {
        return j.fail(QStringLiteral("the window did not become active"));
    }
    for (int i = 0; i < 12 && w.focusWidget() != w.ui->mpu_ScrollVI; ++i) {
        QWidget* f = w.focusWidget();
        QTest::keyClick(f != nullptr ? f : &w, Qt::Key_Tab);
    }
    if (!QTest::qWaitFor([&] { return w.ui->mpu_ScrollVI->hasFocus(); }, 5000)) {
        return j.fail(QStringLiteral("Tab did not reach the grid"));
    }
    j.shot(w, "list-keyboard-focus");

    if (!search_and_select(j, w, name, true)) {
        return false;
    }
    const QString install = QString::fromStdString(w.selectedRecord()->mpu_str_InstallPath());
    j.shot(w, "selected");

    // The analysis window shows while the work runs; its picture is taken if it is seen.
    QObject analysing;
    shoot_when_shown(j, analysing, w.mpr_WC_ShowAnalysis.get(), "analysing");
    QTest::mouseClick(w.ui->mpu_BnRunAnalysis, Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return page(w) == QStringLiteral("Step_2"); }, 60000)) {
        return j.fail(QStringLiteral("the analysis of %1 did not end").arg(name));
    }
    // The leftovers' table fills after the page shows; its picture is taken either way.
    static_cast<void>(QTest::qWaitFor(
        [&] { return !w.ui->mpu_TF_SeledAnalyse_Leftovers->text().isEmpty(); }, 60000));
    settle();
    const QString figures = w.ui->mpu_TS_SeledAnalyse_AppDirsFiles->text();
    j.summary << QStringLiteral("Analysed %1 (%2): %3; %4 leftovers beyond the bundle.")
                     .arg(name, install, figures)
                     .arg(w.leftoversModel() ? w.leftoversModel()->rowCount() : 0);
    j.shot(w, "analysis");
    if (const auto* why = w.findChild<QLabel*>(QStringLiteral("lbl_SeledAnalyse_UDReason"))) {
        j.summary << QStringLiteral("  ") + w.ui->mpu_TS_SeledAnalyse_UninstallDifficulty->text() +
                         QStringLiteral(". ") + why->text();
    }
    j.summary << QStringLiteral("  ") + w.ui->mpu_TF_SeledAnalyse_Leftovers->text();

    // The leftovers sorted by size, largest first, as two clicks on its title sort them; a third
    // puts them back in the listing order.
    auto* header = w.ui->mpu_TableV_SeledAnalyse_Leftovers->horizontalHeader();
    const auto click_size = [header] {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(1) + 8, header->height() / 2));
    };
    click_size();
    click_size();
    settle();
    j.shot(w, "analysis-leftovers-by-size");
    click_size();

    // A leftover unticked: the total says it stays. Ticked again, so the journey removes all.
    if (cv::ui::LeftoversModel* leftovers = w.leftoversModel()) {
        for (int row = 0; row < leftovers->rowCount(); ++row) {
            const QModelIndex box = leftovers->index(row, 0);
            if (!(leftovers->flags(box) & Qt::ItemIsUserCheckable)) {
                continue;
            }
            leftovers->setData(box, Qt::Unchecked, Qt::CheckStateRole);
            if (!QTest::qWaitFor(
                    [&] {
                        return w.ui->mpu_TF_SeledAnalyse_Leftovers->text().contains(
                            QStringLiteral("kept by you"));
                    },
                    5000)) {
                return j.fail(QStringLiteral("the total did not count the unticked item"));
            }
            settle();
            j.shot(w, "analysis-item-kept");
            j.summary << QStringLiteral("Step 2 with %1 unticked: %2")
                             .arg(QString::fromStdString(leftovers->at(row).finding.path),
                                  w.ui->mpu_TF_SeledAnalyse_Leftovers->text());
            leftovers->setData(box, Qt::Checked, Qt::CheckStateRole);
            break;
        }
    }

    // The same page with the pointer on the difficulty's link and the keyboard's focus on Back.
    // The Removal Engine sheet, up since the start when a prerequisite is missing, would hold the
    // pointer and the focus: it goes first, as its Close would take it.
    if (w.mpr_WC_ShowRSATip->isVisible()) {
        cv::test::window::close_removal_engine_sheet(w);
    }
    w.activateWindow();
    auto* link = w.ui->mpu_TF_UDTip;
    auto* back = w.ui->mpu_BnBacktoStep1;
    if (!QTest::qWaitFor([&] { return !w.mpr_WC_ShowRSATip->isVisible() && w.isActiveWindow(); },
                         5000)) {
        return j.fail(QStringLiteral("the window did not become active"));
    }
    QTest::mouseMove(link, link->rect().center());
    back->setFocus(Qt::TabFocusReason);
    if (!QTest::qWaitFor([&] { return link->font().underline() && back->hasFocus(); }, 5000)) {
        return j.fail(QStringLiteral("the link took no pointer or Back no focus"));
    }
    j.shot(w, "pointer-and-focus");
    QTest::mouseMove(w.ui->lbl_Title, QPoint(1, 1));
    back->clearFocus();

    // The sheet's picture first, so the click on YES waits for it.
    QMessageBox* alert = cv::test::window::confirm_removal(w, nullptr, 10000);
    if (alert == nullptr) {
        return j.fail(QStringLiteral("no confirmation sheet"));
    }
    j.shot(*alert, "confirm");
    auto* yes = alert->findChild<QPushButton*>(QStringLiteral("YES"));
    if (yes == nullptr) {
        return j.fail(QStringLiteral("the sheet has no YES"));
    }
    QObject removing;
    shoot_when_shown(j, removing, w.mpr_WC_ShowDelete.get(), "removing");
    QTest::mouseClick(yes, Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return w.lastRemoval().has_value(); }, kRemovalTimeout)) {
        return j.fail(QStringLiteral("the removal did not end"));
    }
    settle();
    const auto& report = *w.lastRemoval();
    if (page(w) != QStringLiteral("Step_US")) {
        j.shot(w, "failed");
        return j.fail(QStringLiteral("%1 was not removed: %2")
                          .arg(name, QString::fromStdString(report.reason)));
    }
    // The success page only once the bundle is gone from disk.
    if (exists(install)) {
        return j.fail(QStringLiteral("the success page shows but %1 is still there").arg(install));
    }
    j.shot(w, "removed");
    j.summary << w.ui->mpu_TF_SeledRemoveSuccess_AppName->text() + QLatin1Char(' ') +
                     w.ui->mpu_TF_SeledRemoveSuccess_AppDirsFiles->text();
    if (const auto* taken = w.findChild<QLabel*>(QStringLiteral("lbl_RemoveSuccess_Taken"))) {
        j.summary << QStringLiteral("  ") + taken->text();
    }
    for (const auto& s : report.stopped) {
        j.summary << QStringLiteral("Stopped the running process ") + QString::fromStdString(s);
    }
    for (const auto& went : report.went) {
        j.summary
            << QStringLiteral("  %1  ->  %2").arg(QString::fromStdString(went.path), went_to(went));
    }
    for (const auto& k : report.kept) {
        j.summary << QStringLiteral("  kept: ") + QString::fromStdString(k);
    }

    if (!history(j, w, name)) {
        return false;
    }

    QTest::mouseClick(w.ui->mpu_BnStepUSBackToAnalysis, Qt::LeftButton);
    if (!QTest::qWaitFor(
            [&] {
                return page(w) == QStringLiteral("Step_1") && !w.listScanRunning() &&
                       row_of(w, name) < 0;
            },
            10000)) {
        return j.fail(QStringLiteral("back to the list, %1 is still listed").arg(name));
    }
    j.shot(w, "back-to-list");
    return true;
}

// The longest name of the sample machine at the window's smallest size: the card, the hint and
// step 2 show it cut with an ellipsis, its whole text in their tooltips; Back returns to the
// list at the window's former size.
bool long_name(Journey& j, Form_Pelm_Controller& w) {
    const QString name = QStringLiteral("Harbourline Studio Professional Edition for "
                                        "Photographers, Illustrators and Print Houses 2025");
    const QSize before = w.size();
    w.resize(w.minimumSize());
    cv::test::window::search(w, QStringLiteral("Harbourline"));
    if (!cv::test::window::select(w, name, 10000)) {
        return j.fail(QStringLiteral("the long name could not be selected"));
    }
    settle();
    const auto cut = [&](const QLabel* label) {
        return label->property("shownText").toString().endsWith(QChar(0x2026)) &&
               label->toolTip() == label->text() && label->text().contains(name);
    };
    if (!cut(w.ui->mpu_TF_Seled_AppName) || !cut(w.ui->lbl_Hint)) {
        return j.fail(QStringLiteral("the card does not cut the long name with an ellipsis"));
    }
    j.shot(w, "long-name-selected");
    QObject analysing;
    shoot_when_shown(j, analysing, w.mpr_WC_ShowAnalysis.get(), "long-name-analysing");
    QTest::mouseClick(w.ui->mpu_BnRunAnalysis, Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return page(w) == QStringLiteral("Step_2"); }, 60000)) {
        return j.fail(QStringLiteral("the analysis of the long name did not end"));
    }
    static_cast<void>(QTest::qWaitFor(
        [&] { return !w.ui->mpu_TF_SeledAnalyse_Leftovers->text().isEmpty(); }, 60000));
    settle();
    if (!cut(w.ui->mpu_TF_SeledAnalyse_AppName)) {
        return j.fail(QStringLiteral("step 2 does not cut the long name with an ellipsis"));
    }
    j.shot(w, "long-name-analysis");
    j.summary << QStringLiteral("The name of %1 characters at %2x%3: shown as \u201C%4\u201D.")
                     .arg(name.size())
                     .arg(w.width())
                     .arg(w.height())
                     .arg(w.ui->mpu_TF_SeledAnalyse_AppName->property("shownText").toString());
    QTest::mouseClick(w.ui->mpu_BnBacktoStep1, Qt::LeftButton);
    if (!QTest::qWaitFor(
            [&] { return page(w) == QStringLiteral("Step_1") && !w.listScanRunning(); }, 10000)) {
        return j.fail(QStringLiteral("Back did not return to the list"));
    }
    w.resize(before);
    settle();
    return true;
}

// Apple's own application: the card and step 2 say that it cannot be removed, and step 2 offers
// no Complete Uninstall; Back returns to the list.
bool system_application(Journey& j, Form_Pelm_Controller& w, const QString& name) {
    if (!search_and_select(j, w, name, false)) {
        return false;
    }
    settle();
    j.shot(w, "system-selected");
    QTest::mouseClick(w.ui->mpu_BnRunAnalysis, Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return page(w) == QStringLiteral("Step_2"); }, 60000)) {
        return j.fail(QStringLiteral("the analysis of %1 did not end").arg(name));
    }
    settle();
    if (w.ui->mpu_BnCompleteUninstall->isEnabled()) {
        return j.fail(QStringLiteral("step 2 offers to remove %1").arg(name));
    }
    j.shot(w, "system-analysis");
    j.summary << QStringLiteral("Step 2 for %1: %2; Complete Uninstall disabled: %3")
                     .arg(name, w.ui->mpu_TS_SeledAnalyse_UninstallDifficulty->text(),
                          w.ui->mpu_BnCompleteUninstall->toolTip());
    QTest::mouseClick(w.ui->mpu_BnBacktoStep1, Qt::LeftButton);
    if (!QTest::qWaitFor(
            [&] { return page(w) == QStringLiteral("Step_1") && !w.listScanRunning(); }, 10000)) {
        return j.fail(QStringLiteral("Back did not return to the list"));
    }
    return true;
}

// The Removal Engine dialog from the Settings button: installed and current, then not installed
// after the administrator's yes to its uninstall. Last in the journey, as it takes the helper away.
bool engine(Journey& j, Form_Pelm_Controller& w) {
    QTest::mouseClick(w.ui->mpu_BnSettings, Qt::LeftButton);
    cv::ui::Form_Pelm_ShowRSATip_Controller& d = *w.mpr_WC_ShowRSATip;
    if (!QTest::qWaitFor([&] { return d.isVisible() && d.shownCycles() >= 1; }, 15000)) {
        return j.fail(QStringLiteral("the Removal Engine dialog did not show its states"));
    }
    if (d.ui->mpu_TF_RE_Status->text() != QStringLiteral("Status: Allowed") ||
        d.ui->mpu_BnUninstallCore->isHidden()) {
        return j.fail(
            QStringLiteral("the Removal Engine dialog does not show the installed helper"));
    }
    j.shot(d, "engine-installed");

    // Settings' exclusions: one added as a user types it, pictured, then taken off again.
    cv::ui::ExclusionsPanel& exclusions = *d.exclusions();
    exclusions.field()->setText(QStringLiteral("~/Library/Caches/com.example.keepme"));
    QTest::mouseClick(exclusions.addButton(), Qt::LeftButton);
    if (exclusions.list()->count() != 1 || !exclusions.problem()->isHidden()) {
        return j.fail(QStringLiteral("Settings did not take the exclusion: %1")
                          .arg(exclusions.problem()->text()));
    }
    exclusions.list()->setCurrentRow(0);
    settle();
    j.shot(d, "settings-exclusions");
    j.summary << QStringLiteral("Settings' exclusions: %1").arg(exclusions.list()->item(0)->text());
    QTest::mouseClick(exclusions.removeButton(), Qt::LeftButton);
    if (exclusions.list()->count() != 0) {
        return j.fail(QStringLiteral("Settings did not take the exclusion off"));
    }
    QTest::mouseClick(d.ui->mpu_BnUninstallCore, Qt::LeftButton);
    QMessageBox* alert = nullptr;
    if (!QTest::qWaitFor(
            [&] { return (alert = d.findChild<QMessageBox*>("uninstallAlert")) != nullptr; },
            5000)) {
        return j.fail(QStringLiteral("the uninstall confirmation did not show"));
    }
    QTest::mouseClick(alert->findChild<QPushButton*>("YES"), Qt::LeftButton);
    const QString job = QString::fromStdString(::PelmAppDelegate::helper_job_path());
    if (!QTest::qWaitFor(
            [&] {
                return d.ui->mpu_TF_RE_Status->text() == QStringLiteral("Status: Denied") &&
                       !d.ui->mpu_BnInstallCore->isHidden() && !exists(job);
            },
            kRemovalTimeout)) {
        return j.fail(QStringLiteral("the Removal Engine was not uninstalled"));
    }
    j.shot(d, "engine-not-installed");
    j.summary << QStringLiteral(
                     "Removal Engine: shown installed and current, then uninstalled from "
                     "its dialog with the administrator's yes (%1 is gone).")
                     .arg(job);
    d.BnClick_Close();
    settle();
    return true;
}

// With the Removal Engine gone, a second removal must fail before it changes anything: the
// failure page says why and offers the dialog, and the bundle is still there.
bool failure(Journey& j, Form_Pelm_Controller& w, const QString& name) {
    if (!search_and_select(j, w, name, false)) {
        return false;
    }
    const QString install = QString::fromStdString(w.selectedRecord()->mpu_str_InstallPath());
    QTest::mouseClick(w.ui->mpu_BnRunAnalysis, Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return page(w) == QStringLiteral("Step_2"); }, 60000)) {
        return j.fail(QStringLiteral("the analysis of %1 did not end").arg(name));
    }
    if (cv::test::window::confirm_removal(w, "YES", 10000) == nullptr) {
        return j.fail(QStringLiteral("no confirmation sheet"));
    }
    if (!QTest::qWaitFor([&] { return page(w) == QStringLiteral("Step_UF"); }, kRemovalTimeout)) {
        return j.fail(
            QStringLiteral("no failure page for %1 without the Removal Engine").arg(name));
    }
    if (!exists(install)) {
        return j.fail(QStringLiteral("the failure page shows but %1 is gone").arg(install));
    }
    settle();
    j.shot(w, "failed");
    j.summary << QStringLiteral("Without the Removal Engine, removing %1 stops before it changes "
                                "anything: %2")
                     .arg(name, QString::fromStdString(w.lastRemoval()->reason));
    return true;
}

// The leftovers of removed applications: the button beside the list's modes opens their page,
// which lists each group unchecked; one checked shows how the removal is offered. Nothing is
// removed here; Back returns to the list.
bool orphans_page(Journey& j, Form_Pelm_Controller& w) {
    QTest::mouseClick(w.ui->mpu_BnOrphans, Qt::LeftButton);
    cv::ui::OrphansView* view = w.orphansView();
    if (!QTest::qWaitFor([&] { return page(w) == QStringLiteral("Step_OR") && !view->busy(); },
                         60000)) {
        return j.fail(QStringLiteral("the leftovers of removed applications were not listed"));
    }
    if (view->model()->rowCount() == 0 || !view->checked().isEmpty()) {
        return j.fail(QStringLiteral("the leftovers page lists %1 groups, %2 checked")
                          .arg(view->model()->rowCount())
                          .arg(view->checked().size()));
    }
    settle();
    j.shot(w, "orphans");
    const QString first = view->model()->item(0, 0)->data(Qt::UserRole + 1).toString();
    view->check(first);
    if (!view->removeButton()->isEnabled()) {
        return j.fail(QStringLiteral("checking %1 does not offer its removal").arg(first));
    }
    settle();
    j.shot(w, "orphans-checked");
    QStringList groups;
    for (int r = 0; r < view->model()->rowCount(); ++r) {
        groups << view->model()->item(r, 0)->text();
    }
    j.summary << QStringLiteral("Leftovers of removed applications: ") +
                     groups.join(QStringLiteral(", "));
    view->check(first, false);
    QTest::mouseClick(view->backButton(), Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return page(w) == QStringLiteral("Step_1"); }, 10000)) {
        return j.fail(QStringLiteral("Back did not return to the list"));
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: clearvane-screenshots FOLDER [APPLICATION]\n");
        return 2;
    }
    cv::ui::CustomNSApplication app(argc, argv);
    Journey j;
    j.dir = QString::fromLocal8Bit(argv[1]);
    const QString name = argc == 3 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("Lumen");
    QDir().mkpath(j.dir);
    cv::ui::open_url = [](const QString&) {};

    // The agreement as a first start shows it, before its folder exists.
    {
        cv::ui::Form_Pelm_LoadEULA_Controller eula;
        eula.show();
        j.shot(eula, "agreement");
    }
    QDir().mkpath(QDir::homePath() + QStringLiteral("/Library/Application Support/Clearvane"));
    {
        Form_Pelm_Controller w;
        w.resize(1000, 700);
        if (!w.awakeFromNib()) {
            return 1;
        }
        const bool journeyed = run(j, w, name);
        if (w.mpr_WC_About) {
            w.mpr_WC_About->show();
            j.shot(*w.mpr_WC_About, "about");
            w.mpr_WC_About->hide();
        }
        if (journeyed && long_name(j, w) &&
            system_application(j, w, QStringLiteral("Calculator")) && orphans_page(j, w) &&
            engine(j, w)) {
            failure(j, w, QStringLiteral("Slack"));
        }
    }
    QFile out(j.dir + QStringLiteral("/summary.txt"));
    if (out.open(QIODevice::WriteOnly | QIODevice::Text)) {
        QTextStream(&out) << j.summary.join(QLatin1Char('\n')) << '\n';
    }
    return j.ok ? 0 : 1;
}
