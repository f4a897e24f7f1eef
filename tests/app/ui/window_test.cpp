// The real main window on the offscreen platform, in the sandbox world as its user.
#include "app/analysis/lib_funs_UD.h"
#include "app/lib_gValue.h"
#include "app/ui/analysis_table.h"
#include "app/ui/app_list.h"
#include "app/ui/application.h"
#include "app/ui/hover_controls.h"
#include "app/ui/main_window.h"
#include "app/ui/windows.h"
#include "tests/support/fixture.h"
#include "ui_Form_Pelm_About_Controller.h"
#include "ui_Form_Pelm_Controller.h"
#include "ui_Form_Pelm_LoadEULA_Controller.h"
#include "ui_Form_Pelm_ShowAnalysis_Controller.h"
#include "ui_Form_Pelm_ShowDelete_Controller.h"
#include "ui_Form_Pelm_ShowScan_Controller.h"
#include "ui_Form_Pelm_ShowUDTip_Controller.h"
#include "ui_Form_Pelm_UntrustedAppsTip_Controller.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using cv::ui::Form_Pelm_Controller;

class WindowTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        cv::test::require_world();
        cv::test::BundleSpec bundle_spec;
        // Lumen carries its own .icns icon.
        bundle_spec.strings = {{"CFBundleName", "Lumen"},
                               {"CFBundleIdentifier", "com.lumen"},
                               {"CFBundleIconFile", "AppIcon.icns"}};
        bundle_spec.icon = cv::test::IconSpec{};
        QVERIFY(cv::test::make_bundle("/Applications/Lumen.app", bundle_spec).ok());
        bundle_spec.icon.reset();
        // Quill names an icon file that is no image at all.
        bundle_spec.strings = {{"CFBundleName", "Quill"},
                               {"CFBundleIdentifier", "org.quill"},
                               {"CFBundleIconFile", "Broken.icns"}};
        bundle_spec.icon = cv::test::IconSpec{"Broken.icns", std::string("not an icon")};
        QVERIFY(cv::test::make_bundle("/Applications/Quill.app", bundle_spec).ok());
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
        QTest::mouseClick(about.ui->mpu_TF_SiteURL, Qt::LeftButton);
        QCOMPARE(opened, QString::fromStdString(cv::lib_gValue::MAIN_APP_SITE()));
        QTest::mouseClick(about.ui->mpu_TF_EmailURL, Qt::LeftButton);
        QCOMPARE(opened, QStringLiteral("mailto:") +
                             QString::fromStdString(cv::lib_gValue::MAIN_APP_EMAIL()));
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

    // Continue without the tick reminds and stays; with it the start goes on and the support
    // folder is made, so the next start skips the agreement.
    void agreementContinuesOnlyOnceAccepted() {
        QDir support(QDir::homePath() + QStringLiteral("/Library/Application Support/Clearvane"));
        QVERIFY(support.removeRecursively());
        Form_Pelm_Controller w;
        QString reminder, reminderInfo;
        bool stayedOpen = false;
        QTimer::singleShot(200, [&] {
            auto* eula = w.mpr_WC_LoadEULA.get();
            QTest::mouseClick(eula->ui->Bn_Continue, Qt::LeftButton);
            if (auto* alert = eula->findChild<QMessageBox*>(QStringLiteral("alert"))) {
                reminder = alert->text();
                reminderInfo = alert->informativeText();
                alert->close();
            }
            stayedOpen = eula->isVisible();
            QTest::mouseClick(eula->ui->mpu_TF_PrivacyPolicy, Qt::LeftButton);
            eula->ui->CheckBn_Accept->setChecked(true);
            QTest::keyClick(eula, Qt::Key_Return); // Continue's key equivalent
        });
        QVERIFY(w.awakeFromNib());
        QCOMPARE(reminder, QStringLiteral("EULA"));
        QCOMPARE(reminderInfo,
                 QStringLiteral("To continue, please read and accept the agreements."));
        QVERIFY(stayedOpen);
        QCOMPARE(opened, QString::fromStdString(cv::lib_gValue::MAIN_APP_PRIVACYPOLICY_URL()));
        QVERIFY(!w.mpr_WC_LoadEULA->isVisible());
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
        QDir support(QDir::homePath() + QStringLiteral("/Library/Application Support/Clearvane"));
        QVERIFY(support.removeRecursively());
        Form_Pelm_Controller w;
        int terminated = 0;
        const auto real = cv::ui::terminate_application;
        cv::ui::terminate_application = [&] {
            ++terminated;
            w.mpr_WC_LoadEULA->done(QDialog::Rejected); // stands in for the process ending
        };
        QTimer::singleShot(200, [&] {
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
        cv::ui::terminate_application = real;
        QVERIFY(!started);
        QCOMPARE(terminated, 1);
        QVERIFY(!support.exists());
        QVERIFY(QDir().mkpath(support.path()));
    }

    // Every hover button of the main window shows its normal image, swaps to its "_H" twin
    // under the pointer with the hand cursor, and back with the arrow.
    void mainWindowButtonsCarryTheirImages_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("image");
        QTest::newRow("reviews") << "mpu_BnReviews"
                                 << ""
                                 << "Bn_Reviews";
        QTest::newRow("about") << "mpu_BnAbout"
                               << ""
                               << "Bn_About";
        QTest::newRow("settings") << "mpu_BnSettings"
                                  << ""
                                  << "Bn_Settings";
        QTest::newRow("search") << "mpu_BnSearch"
                                << "Step_1"
                                << "Bn_Search";
        QTest::newRow("all") << "mpu_BnAll"
                             << "Step_1"
                             << "Bn_All";
        QTest::newRow("built-in") << "mpu_BnBuiltIn"
                                  << "Step_1"
                                  << "Bn_BuiltIn";
        QTest::newRow("large size") << "mpu_BnLargeSize"
                                    << "Step_1"
                                    << "Bn_LargeSize";
        QTest::newRow("refresh") << "mpu_BnRefresh"
                                 << "Step_1"
                                 << "Bn_Refresh";
        QTest::newRow("run analysis") << "mpu_BnRunAnalysis"
                                      << "Step_1"
                                      << "Bn_RunAnalysis";
        QTest::newRow("back to step 1") << "mpu_BnBacktoStep1"
                                        << "Step_2"
                                        << "Bn_BacktoStep1";
        QTest::newRow("complete uninstall") << "mpu_BnCompleteUninstall"
                                            << "Step_2"
                                            << "Bn_CompleteUninstall";
        QTest::newRow("back to the list") << "mpu_BnStepUSBackToAnalysis"
                                          << "Step_US"
                                          << "Bn_BacktoInterface";
    }
    void mainWindowButtonsCarryTheirImages() {
        QFETCH(QString, button);
        QFETCH(QString, page);
        QFETCH(QString, image);
        Form_Pelm_Controller w;
        QVERIFY(w.awakeFromNib());
        if (!page.isEmpty()) {
            w.show_step(page.toLatin1().constData());
        }
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* b = w.findChild<ImageView_BnInOut_Sel*>(button);
        QVERIFY(b);
        // The button sits on its own step (or in the top bar, outside every step).
        QWidget* onPage = nullptr;
        for (QWidget* p = b->parentWidget(); p; p = p->parentWidget()) {
            if (p->parentWidget() &&
                p->parentWidget()->parentWidget() == w.ui->mpu_TVI_UninstallStep) {
                onPage = p;
            }
        }
        QCOMPARE(onPage ? onPage->objectName() : QString(), page);
        QTRY_VERIFY(b->isVisible());
        QCOMPARE(b->mpu_str_ShownImageName(), image);
        QTest::mouseMove(b, b->rect().center());
        QTRY_COMPARE(b->mpu_str_ShownImageName(), image + QStringLiteral("_H"));
        QCOMPARE(b->cursor().shape(), Qt::PointingHandCursor);
        QTest::mouseMove(w.ui->lbl_Title, w.ui->lbl_Title->rect().center());
        QTRY_COMPARE(b->mpu_str_ShownImageName(), image);
        QCOMPARE(b->cursor().shape(), Qt::ArrowCursor);
    }

    void hoverLinkUnderlinesAndRecolours_data() {
        QTest::addColumn<bool>("withColour");
        QTest::newRow("with a colour") << true;
        QTest::newRow("underline only") << false;
    }
    void hoverLinkUnderlinesAndRecolours() {
        QFETCH(bool, withColour);
        QWidget host;
        host.resize(300, 80);
        auto* link = new TextField_BnInOut_Sel(&host);
        link->setText(QStringLiteral("Privacy Policy"));
        link->setGeometry(10, 10, 150, 24);
        const QColor rest = link->palette().color(QPalette::WindowText);
        const QColor hover(0, 0, 255);
        int clicks = 0;
        link->mpu_pro_init_Text(std::nullopt, withColour ? std::optional(hover) : std::nullopt);
        link->mpu_pro_init_Sel([&] { ++clicks; });
        QCOMPARE(link->text(), QStringLiteral("Privacy Policy")); // its own text
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QTest::mouseMove(link, {20, 12});
        QTRY_VERIFY(link->font().underline());
        QCOMPARE(link->palette().color(QPalette::WindowText), withColour ? hover : rest);
        QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);
        QTest::mouseClick(link, Qt::LeftButton, {}, {20, 12});
        QCOMPARE(clicks, 1);
        QTest::mouseMove(&host, {250, 60});
        QTRY_VERIFY(!link->font().underline());
        QCOMPARE(link->palette().color(QPalette::WindowText), rest);
        QCOMPARE(link->cursor().shape(), Qt::ArrowCursor);
    }

    // The same item twice announces once; another item moves the highlight and announces again.
    // A search then keeps the selection and its panel even when it no longer lists it.
    void listItemAnnouncesNewClicksOnlyAndSearchKeepsTheSelection() {
        Form_Pelm_Controller w;
        QVERIFY(w.awakeFromNib());
        w.show();
        w.start();
        QTRY_COMPARE(w.model()->rowCount(), 2);
        auto* list = w.ui->mpu_ScrollVI;
        QSignalSpy posted(list, &CollectionView_InstalledApps::Notification_InstalledAppSeled);
        const auto click = [&](int row) {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualRect(w.model()->index(row)).center());
        };
        click(1);
        click(1);
        QCOMPARE(posted.count(), 1);
        QCOMPARE(PelmAppDelegate::shared().mpu_view_Selected.row(), 1);
        click(0);
        QCOMPARE(posted.count(), 2);
        QCOMPARE(PelmAppDelegate::shared().mpu_view_Selected.row(), 0);
        QCOMPARE(w.ui->mpu_TF_Seled_AppName->text(), QStringLiteral("Lumen"));

        w.ui->mpu_TF_Search->setText(QStringLiteral("quill"));
        QTest::keyClick(w.ui->mpu_TF_Search, Qt::Key_Return); // Enter searches too
        QCOMPARE(names(w), QStringList{"Quill"});
        QVERIFY(w.detailShown());
        QCOMPARE(w.selectedRecord()->mpu_str_Name(), std::string("Lumen"));
        QCOMPARE(w.ui->mpu_TF_Seled_AppName->text(), QStringLiteral("Lumen"));
    }

    // Leaving the success page sweeps empty folders out of /Applications and rebuilds the list.
    void successPageBackSweepsEmptyFoldersAndShowsTheList() {
        QVERIFY(QDir().mkpath(QStringLiteral("/Applications/Left Behind")));
        QVERIFY(cv::test::write_file("/Applications/Kept/readme.txt", "kept").ok());
        Form_Pelm_Controller w;
        QVERIFY(w.awakeFromNib());
        w.show();
        w.start();
        QTRY_COMPARE(w.model()->rowCount(), 2);
        w.set_background("Main_bg_Step3");
        w.show_step("Step_US");
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTest::mouseClick(w.ui->mpu_BnStepUSBackToAnalysis, Qt::LeftButton);
        QVERIFY(!QFileInfo::exists(QStringLiteral("/Applications/Left Behind")));
        QVERIFY(QFileInfo::exists(QStringLiteral("/Applications/Kept/readme.txt")));
        QCOMPARE(w.ui->mpu_TVI_UninstallStep->currentWidget()->objectName(),
                 QStringLiteral("Step_1"));
        QCOMPARE(w.ui->mpu_iv_MainBg->property("cv_image").toString(), QStringLiteral("Main_bg"));
        QCOMPARE(w.model()->rowCount(), 2);
        QVERIFY(!w.detailShown());
        QVERIFY(QDir(QStringLiteral("/Applications/Kept")).removeRecursively());
    }

    // A progress window has no way out but its work's end: not Escape, not its close control.
    void progressWindowsEndOnlyThroughCloseWindow() {
        cv::ui::Form_Pelm_ShowScan_Controller scan;
        cv::ui::Form_Pelm_ShowAnalysis_Controller analysis;
        cv::ui::Form_Pelm_ShowDelete_Controller removal;
        const std::vector<std::pair<QDialog*, std::function<void()>>> windows = {
            {&scan, [&] { scan.mpu_pro_CloseWindow(); }},
            {&analysis, [&] { analysis.mpu_pro_CloseWindow(); }},
            {&removal, [&] { removal.mpu_pro_CloseWindow(); }},
        };
        for (const auto& [window, closeWindow] : windows) {
            int ended = -1;
            QTimer::singleShot(100, [&, window = window, closeWindow = closeWindow] {
                QTest::keyClick(window, Qt::Key_Escape);
                window->close();
                const bool open = window->isVisible();
                closeWindow();
                ended = open ? 1 : 0;
            });
            window->exec();
            QVERIFY2(ended == 1, qPrintable(window->objectName()));
            QVERIFY(!window->isVisible());
        }
        QVERIFY(!scan.ui->mpu_ImageV_ShowScan_Logo->animates());
    }

    void untrustedAppsSheetListsEveryEntry() {
        Form_Pelm_Controller w;
        QVERIFY(w.awakeFromNib());
        w.show();
        auto* tip = w.mpr_WC_UntrustedAppsTip.get();
        QCOMPARE(tip->mpu_ParentWindow.data(), &w);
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
        tip->reloadData();
        QCOMPARE(table->rowCount(), 0);
    }

    void difficultyExplanationShowsItsTextAndEndsOnItsParentOnly() {
        cv::ui::Form_Pelm_ShowUDTip_Controller orphan;
        QCOMPARE(orphan.ui->mpu_TF_DifficultyDes->text().toStdString(),
                 cv::lib_gValue::MAIN_APP_UD_TIP());
        orphan.show();
        QVERIFY(orphan.ui->Bn_Yes->isDefault());
        QTest::mouseClick(orphan.ui->Bn_Yes, Qt::LeftButton);
        QVERIFY(orphan.isVisible()); // no parent set: ending the sheet does nothing
        QTest::mouseClick(orphan.ui->Bn_ContactUs, Qt::LeftButton);
        QCOMPARE(opened, QStringLiteral("mailto:") +
                             QString::fromStdString(cv::lib_gValue::MAIN_APP_EMAIL()));

        Form_Pelm_Controller w;
        QVERIFY(w.awakeFromNib());
        w.show();
        w.BnClick_ShowUDTip();
        auto* tip = w.mpr_WC_ShowUDTip.get();
        QTRY_VERIFY(tip->isVisible());
        QCOMPARE(tip->windowModality(), Qt::WindowModal);
        QTest::mouseClick(tip->ui->Bn_Yes, Qt::LeftButton);
        QTRY_VERIFY(!tip->isVisible());
    }

    // The update link starts hidden with its text, readable on the dark top bar, and opens the
    // download page.
    void updateLinkStartsHiddenAndOpensTheDownloadPage() {
        Form_Pelm_Controller w;
        QVERIFY(w.awakeFromNib());
        w.show();
        QCOMPARE(w.ui->mpu_TF_UDTip->text(), QStringLiteral("What is Uninstall Difficulty"));
        auto* link = w.ui->mpu_TF_CanUpdateInfo;
        QVERIFY(link->isHidden());
        QCOMPARE(link->text(), QStringLiteral("Newer version available. Click here to download!"));
        const QColor ink = link->palette().color(QPalette::WindowText);
        QVERIFY2(ink.lightness() > 160, qPrintable(ink.name()));
        link->show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTest::mouseClick(link, Qt::LeftButton, {}, link->rect().center());
        QCOMPARE(opened, QString::fromStdString(cv::lib_gValue::MAIN_APP_DOWNLOAD_URL()));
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
