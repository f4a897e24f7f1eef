// The real main window on the offscreen platform, in the sandbox world as its user.
#include "app/analysis/lib_funs_UD.h"
#include "app/ui/Form_Pelm_Controller.h"
#include "app/ui/analysis_table.h"
#include "app/ui/app_list.h"
#include "app/ui/application.h"
#include "app/ui/hover_controls.h"
#include "app/ui/windows.h"
#include "tests/support/fixture.h"
#include "ui_Form_Pelm_About_Controller.h"
#include "ui_Form_Pelm_Controller.h"
#include "ui_Form_Pelm_ShowAnalysis_Controller.h"
#include "ui_Form_Pelm_ShowScan_Controller.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

using cv::ui::Form_Pelm_Controller;

class WindowTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        cv::test::require_world();
        cv::test::BundleSpec spec;
        // Lumen carries its own .icns icon.
        spec.strings = {{"CFBundleName", "Lumen"},
                        {"CFBundleIdentifier", "com.lumen"},
                        {"CFBundleIconFile", "AppIcon.icns"}};
        spec.icon = cv::test::IconSpec{};
        QVERIFY(cv::test::make_bundle("/Applications/Lumen.app", spec).ok());
        spec.icon.reset();
        // Quill names an icon file that is no image at all.
        spec.strings = {{"CFBundleName", "Quill"},
                        {"CFBundleIdentifier", "org.quill"},
                        {"CFBundleIconFile", "Broken.icns"}};
        spec.icon = cv::test::IconSpec{"Broken.icns", std::string("not an icon")};
        QVERIFY(cv::test::make_bundle("/Applications/Quill.app", spec).ok());
        // What the analysis of Quill finds: three folders, four files, one of them empty.
        // Quill is the larger bundle, though it comes second by name.
        QVERIFY(cv::test::write_file("/Applications/Quill.app/Contents/MacOS/Quill",
                                     std::string(3000, 'q'))
                    .ok());
        QVERIFY(cv::test::write_file("/Applications/Quill.app/Contents/Resources/.keep", "").ok());
        QDir().mkpath(QDir::homePath() + QStringLiteral("/Library/Application Support/Clearvane"));
        cv::ui::open_url = [this](const QString& url) { opened = url; };
    }

    void searchAlertsOnEmptyTextAndFiltersOtherwise() {
        Form_Pelm_Controller w;
        QVERIFY(w.awakeFromNib());
        w.show();
        w.start();
        QTRY_COMPARE(w.model()->rowCount(), 2);
        w.ui->mpu_TF_Search->setText(QStringLiteral("   "));
        QTest::mouseClick(w.ui->mpu_BnSearch, Qt::LeftButton);
        QMessageBox* alert = nullptr;
        QTRY_VERIFY((alert = w.findChild<QMessageBox*>(QStringLiteral("alert"))) != nullptr);
        QCOMPARE(alert->text(), QStringLiteral("App name not entered."));
        QCOMPARE(alert->informativeText(),
                 QStringLiteral("You've not yet entered a keyword. Please enter the app name."));
        QCOMPARE(alert->windowModality(), Qt::WindowModal);
        QCOMPARE(w.model()->rowCount(), 2);
        alert->close();

        w.ui->mpu_TF_Search->setText(QStringLiteral(" QUI "));
        QTest::mouseClick(w.ui->mpu_BnSearch, Qt::LeftButton);
        QTRY_COMPARE(w.model()->rowCount(), 1);
        QCOMPARE(w.model()->index(0).data().toString(), QStringLiteral("Quill"));
    }

    void selectionFillsTheDetailPanelAndBuiltInClearsIt() {
        Form_Pelm_Controller w;
        QVERIFY(w.awakeFromNib());
        w.show();
        w.start();
        QTRY_COMPARE(w.model()->rowCount(), 2);
        QVERIFY(!w.detailShown());
        auto* list = w.ui->mpu_ScrollVI;
        const QRect r = list->visualRect(w.model()->index(1));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
        QTRY_VERIFY(w.detailShown());
        QCOMPARE(w.ui->mpu_TF_Seled_AppName->text(), QStringLiteral("Quill"));
        QCOMPARE(w.ui->mpu_TF_Seled_AppPublicer->text(), QStringLiteral("Publisher: org.quill"));
        QCOMPARE(w.ui->mpu_TF_Seled_AppVer->text(), QStringLiteral("Version: N/A"));

        QTest::mouseClick(w.ui->mpu_BnBuiltIn, Qt::LeftButton);
        QTRY_COMPARE(w.model()->rowCount(), 0);
        QVERIFY(w.ui->mpu_Bn_Seled_AppMac->isChecked());
        QVERIFY(!w.detailShown());
        QTest::mouseClick(w.ui->mpu_BnAll, Qt::LeftButton);
        QTRY_COMPARE(w.model()->rowCount(), 2);
        QVERIFY(!w.ui->mpu_Bn_Seled_AppMac->isChecked());
    }

    void runAnalysisShowsStepTwoWithTheDifficultyInItsColour() {
        Form_Pelm_Controller w;
        QVERIFY(w.awakeFromNib());
        w.show();
        w.start();
        QTRY_COMPARE(w.model()->rowCount(), 2);
        auto* list = w.ui->mpu_ScrollVI;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(w.model()->index(1)).center());
        QTRY_VERIFY(w.detailShown());

        // While the work runs the main thread sits in the analysis window's modal run.
        bool modal = false;
        QString stage, name;
        auto* analysis = w.mpr_WC_ShowAnalysis.get();
        QTimer::singleShot(300, [&] {
            modal = analysis->isVisible() && QApplication::activeModalWidget() == analysis;
            stage = analysis->ui->mpu_TF_Analysis_StageTip->text();
            name = analysis->ui->mpu_TF_Analysis_AppName->text();
        });
        QTest::mouseClick(w.ui->mpu_BnRunAnalysis, Qt::LeftButton);
        QVERIFY(modal);
        QCOMPARE(stage, QStringLiteral("Analyzing at the first stage..."));
        QCOMPARE(name, QStringLiteral("Quill"));
        QVERIFY(!analysis->isVisible());
        QCOMPARE(analysis->ui->mpu_TF_Analysis_StageTip->text(),
                 QStringLiteral("Analyzing at the third stage..."));

        QCOMPARE(w.ui->mpu_TVI_UninstallStep->currentWidget()->objectName(),
                 QStringLiteral("Step_2"));
        QCOMPARE(w.ui->mpu_TF_SeledAnalyse_AppName->text(), QStringLiteral("Quill"));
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

        // No trace anywhere: Easy, drawn in exactly its colour rather than the window's ink.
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

        QTest::mouseClick(w.ui->mpu_BnBacktoStep1, Qt::LeftButton);
        QCOMPARE(w.ui->mpu_TVI_UninstallStep->currentWidget()->objectName(),
                 QStringLiteral("Step_1"));
        QVERIFY(!w.detailShown());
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
        QCOMPARE(cv::ui::difficulty_color(cv::lib_funs_UD::color_for_rank(rank)), colour);
    }

    void detailShowsTheBundlesOwnIconElseTheSystemIcon() {
        Form_Pelm_Controller w;
        QVERIFY(w.awakeFromNib());
        w.show();
        w.start();
        QTRY_COMPARE(w.model()->rowCount(), 2);
        auto* list = w.ui->mpu_ScrollVI;
        const auto select = [&](int row) {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualRect(w.model()->index(row)).center());
            QTRY_COMPARE(w.selectedRecord()->mpu_str_Name(),
                         w.model()->index(row).data().toString().toStdString());
        };
        auto* icon = w.ui->mpu_ImageV_Seled_AppIcons;
        select(0); // Lumen: the fixture's gradient (red grows to the right, green downwards)
        QVERIFY(icon->property("cv_large").toBool());
        const QImage lumen = icon->pixmap().toImage();
        QVERIFY(!lumen.isNull());
        const QColor topLeft = lumen.pixelColor(2, 2);
        const QColor bottomRight = lumen.pixelColor(lumen.width() - 3, lumen.height() - 3);
        QVERIFY2(topLeft.red() < 40 && topLeft.green() < 40 && qAbs(topLeft.blue() - 0x80) < 8,
                 qPrintable(topLeft.name()));
        QVERIFY2(bottomRight.red() > 200 && bottomRight.green() > 200,
                 qPrintable(bottomRight.name()));
        select(1); // Quill's icon file cannot be decoded: the system's icon for an application
        QVERIFY(w.selectedRecord()->mpu_image_LargeIcons() != nullptr); // named and present
        QVERIFY(!icon->property("cv_large").toBool());
        QVERIFY(!icon->pixmap().isNull());
    }

    void largeSizeRunsItsProgressModallyThenOrdersBySize() {
        Form_Pelm_Controller w;
        QVERIFY(w.awakeFromNib());
        w.show();
        w.start();
        QTRY_COMPARE(w.model()->rowCount(), 2);
        QCOMPARE(names(w), (QStringList{"Lumen", "Quill"}));

        auto* scan = w.mpr_WC_ShowScan.get();
        auto* bar = scan->ui->mpu_PBar_Scan;
        bool modal = false;
        int maximum = -1;
        QTimer::singleShot(300, [&] {
            modal = scan->isVisible() && QApplication::activeModalWidget() == scan;
            maximum = bar->maximum();
        });
        QTest::mouseClick(w.ui->mpu_BnLargeSize, Qt::LeftButton);
        QVERIFY(modal);
        QCOMPARE(maximum, 2); // the entries of the name map
        QCOMPARE(bar->value(), 2);
        QVERIFY(!scan->isVisible());

        QCOMPARE(names(w), (QStringList{"Quill", "Lumen"}));
        const auto sizeText = [&](int row) {
            return w.model()->index(row).data(cv::ui::InstalledAppsModel::SizeTextRole).toString();
        };
        QCOMPARE(sizeText(0), kilobytes(bundle_bytes(QStringLiteral("/Applications/Quill.app"))));
        QCOMPARE(sizeText(1), kilobytes(bundle_bytes(QStringLiteral("/Applications/Lumen.app"))));

        // A search keeps the size order; Refresh goes back to names.
        w.ui->mpu_TF_Search->setText(QStringLiteral("L"));
        QTest::mouseClick(w.ui->mpu_BnSearch, Qt::LeftButton);
        QCOMPARE(names(w), (QStringList{"Quill", "Lumen"}));
        QTest::mouseClick(w.ui->mpu_BnRefresh, Qt::LeftButton);
        QCOMPARE(names(w), (QStringList{"Lumen", "Quill"}));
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
        // The tracking area keeps the bounds it was made with.
        b->resize(200, 36);
        QCOMPARE(b->tracking().area(), QRect(0, 0, 84, 36));
    }

    void aboutShowsTheBundleVersion() {
        cv::ui::Form_Pelm_About_Controller about(std::string("5.1.2"), std::nullopt);
        QCOMPARE(about.ui->mpu_TF_Version->text(), QStringLiteral("Version: 2023 5.1.2"));
        QCOMPARE(about.ui->mpu_TF_Copyright->text(), QStringLiteral("Copyright"));
        about.BnClick_MySupportURL();
        QVERIFY(opened.startsWith(QStringLiteral("mailto:")));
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

    void ctrlASelectsTheSearchText() {
        Form_Pelm_Controller w;
        QVERIFY(w.awakeFromNib());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.ui->mpu_TF_Search->setText(QStringLiteral("lumen"));
        w.ui->mpu_TF_Search->deselect();
        w.activateWindow();
        w.ui->mpu_TF_Search->setFocus();
        QTRY_VERIFY(w.ui->mpu_TF_Search->hasFocus());
        QTest::keyClick(w.ui->mpu_TF_Search, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(w.ui->mpu_TF_Search->selectedText(), QStringLiteral("lumen"));
    }

private:
    static QStringList names(Form_Pelm_Controller& w) {
        QStringList out;
        for (int r = 0; r < w.model()->rowCount(); ++r) {
            out << w.model()->index(r).data().toString();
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

    QString opened;
};

int main(int argc, char** argv) {
    cv::ui::CustomNSApplication app(argc, argv);
    WindowTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "window_test.moc"
