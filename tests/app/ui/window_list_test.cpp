// The application list of the real main window: the selection and its card, the mode buttons,
// the keyboard, the large-size order and its progress, and how the tiles and icons are drawn.
#include "app/ui/hover_controls.h"
#include "app/ui/images.h"
#include "tests/app/ui/window_fixture.h"
#include "ui_Form_Pelm_ShowScan_Controller.h"

#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <climits>

class WindowListTest : public MainWindowFixture {
    Q_OBJECT
private slots:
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
};

class ListPartsTest : public WindowPartsFixture {
    Q_OBJECT
private slots:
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
};

int main(int argc, char** argv) {
    return run_window_tests<WindowListTest, ListPartsTest>(argc, argv);
}

#include "window_list_test.moc"
