// How the controls of the real windows show themselves: the images and hover looks of the
// buttons, the ink of the links under the pointer, the focus ring and the difficulty's colours,
// each measured on what the window draws.
#include "app/analysis/lib_funs_UD.h"
#include "app/ui/hover_controls.h"
#include "app/ui/removal_engine_dialog.h"
#include "tests/app/ui/window_fixture.h"
#include "ui_Form_Pelm_About_Controller.h"
#include "ui_Form_Pelm_LoadEULA_Controller.h"

#include <QHash>
#include <cmath>
#include <numbers>

// WCAG 2 contrast ratio of two opaque colours.
double contrast(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) {
            return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The mean contrast, pixel by pixel, between two pictures of the same control.
double mean_contrast(const QImage& a, const QImage& b) {
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int r = 0; r < x.height(); ++r) {
        for (int c = 0; c < x.width(); ++c) {
            sum += contrast(x.pixelColor(c, r), y.pixelColor(c, r));
        }
    }
    return sum / std::max(1, x.width() * x.height());
}

// The ink of a picture of a text: of its colours the one furthest from its most common one.
QColor ink(const QImage& picture) {
    const QImage img = picture.convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> count;
    for (int r = 0; r < img.height(); ++r) {
        for (int c = 0; c < img.width(); ++c) {
            ++count[img.pixel(c, r)];
        }
    }
    QRgb ground = 0;
    int most = 0;
    for (auto it = count.cbegin(); it != count.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            ground = it.key();
        }
    }
    QColor furthest(ground);
    for (auto it = count.cbegin(); it != count.cend(); ++it) {
        if (contrast(QColor(it.key()), QColor(ground)) > contrast(furthest, QColor(ground))) {
            furthest = QColor(it.key());
        }
    }
    return furthest;
}

// A control as its window draws it, over whatever lies behind it.
QImage drawn(QWidget* control) {
    QWidget* window = control->window();
    return window->grab(QRect(control->mapTo(window, QPoint()), control->size())).toImage();
}

// The control at rest and under the pointer, moved there and back onto away for real; hovered
// says when the control has taken the pointer's entry.
std::optional<std::pair<QImage, QImage>> rest_and_hover(QWidget* control, QWidget* away,
                                                        const std::function<bool()>& hovered) {
    QTest::mouseMove(away, QPoint(1, 1));
    if (!QTest::qWaitFor([&] { return !hovered(); })) {
        return std::nullopt;
    }
    const QImage rest = drawn(control);
    QTest::mouseMove(control, control->rect().center());
    if (!QTest::qWaitFor(hovered)) {
        return std::nullopt;
    }
    const QImage hover = drawn(control);
    QTest::mouseMove(away, QPoint(1, 1));
    return std::pair(rest, hover);
}

// A button under the pointer must stand out over its whole face: at least 1.5:1 on average
// between its two looks (the deeper fill of a filled button, the blue wash of an outlined one).
void check_button_hover(ImageView_BnInOut_Sel* button, QWidget* away) {
    const auto looks = rest_and_hover(button, away, [button] {
        return button->mpu_str_ShownImageName().endsWith(QStringLiteral("_H"));
    });
    QVERIFY2(looks, qPrintable(button->objectName() + QStringLiteral(" takes no pointer")));
    const double mean = mean_contrast(looks->first, looks->second);
    QVERIFY2(mean >= 1.5,
             qPrintable(button->objectName() + QLatin1Char(' ') + QString::number(mean, 'f', 2)));
}

// A focused button draws a ring that reads alone: the pixels that change by 3:1 or more between
// its unfocused and focused looks are at least as many as a line 2 pixels wide along its edge.
void check_focus_ring(ImageView_BnInOut_Sel* button) {
    QWidget* window = button->window();
    window->activateWindow();
    QTRY_VERIFY(window->isActiveWindow());
    button->clearFocus();
    QTRY_VERIFY(!button->hasFocus());
    const QImage plain = drawn(button).convertToFormat(QImage::Format_RGB32);
    button->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(button->hasFocus());
    const QImage focused = drawn(button).convertToFormat(QImage::Format_RGB32);
    int changed = 0;
    for (int r = 0; r < plain.height(); ++r) {
        for (int c = 0; c < plain.width(); ++c) {
            changed += contrast(plain.pixelColor(c, r), focused.pixelColor(c, r)) >= 3.0 ? 1 : 0;
        }
    }
    // The outline of a pill, or of a circle when it is as wide as high.
    const int longer = std::max(button->width(), button->height());
    const int shorter = std::min(button->width(), button->height());
    const double edge = 2.0 * (longer - shorter) + std::numbers::pi * shorter;
    QVERIFY2(changed >= 2.0 * edge,
             qPrintable(button->objectName() + QLatin1Char(' ') + QString::number(changed) +
                        QStringLiteral(" of ") + QString::number(2.0 * edge, 'f', 0)));
    button->clearFocus();
}

// Under the pointer a link's ink must change enough to read on its thin strokes: at least 2:1
// against its ink at rest, and still 4.5:1 against the page.
void check_link_hover(TextField_BnInOut_Sel* link, QWidget* away) {
    const auto looks = rest_and_hover(link, away, [link] { return link->font().underline(); });
    QVERIFY2(looks, qPrintable(link->objectName() + QStringLiteral(" takes no pointer")));
    const auto& [rest, hover] = *looks;
    const QColor page = QColor(rest.convertToFormat(QImage::Format_RGB32).pixel(0, 0));
    const QColor atRest = ink(rest);
    const QColor under = ink(hover);
    const QString what = link->objectName() + QStringLiteral(": ") + atRest.name() +
                         QStringLiteral(" to ") + under.name() + QStringLiteral(" on ") +
                         page.name();
    QVERIFY2(contrast(atRest, under) >= 2.0, qPrintable(what));
    QVERIFY2(contrast(under, page) >= 4.5, qPrintable(what));
}

class WindowLookTest : public MainWindowFixture {
    Q_OBJECT
private slots:
    // Every hover button of the main window shows its normal image, swaps to its "_H" twin
    // under the pointer with the hand cursor, and back with the arrow.
    void mainWindowButtonsCarryTheirImagesAndShowHoverAndFocus_data() {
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
        QTest::newRow("leftovers of removed applications") << "mpu_BnOrphans"
                                                           << "Step_1"
                                                           << "Bn_Orphans";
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
    void mainWindowButtonsCarryTheirImagesAndShowHoverAndFocus() {
        QFETCH(QString, button);
        QFETCH(QString, page);
        QFETCH(QString, image);
        auto& w = *window_;
        if (!page.isEmpty()) {
            w.show_step(page.toLatin1().constData());
        }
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
        dismiss_removal_engine_sheet();
        QCOMPARE(b->mpu_str_ShownImageName(), image);
        QTest::mouseMove(b, b->rect().center());
        QTRY_COMPARE(b->mpu_str_ShownImageName(), image + QStringLiteral("_H"));
        QCOMPARE(b->cursor().shape(), Qt::PointingHandCursor);
        QTest::mouseMove(w.ui->lbl_Title, w.ui->lbl_Title->rect().center());
        QTRY_COMPARE(b->mpu_str_ShownImageName(), image);
        QCOMPARE(b->cursor().shape(), Qt::ArrowCursor);
        // And the change is plain to see, the mode in force (All at start) included; so is focus.
        check_button_hover(b, w.ui->lbl_Title);
        check_focus_ring(b);
    }

    // Both links of the main window: the difficulty's on step 2's card, the update's on the dark
    // top bar.
    void mainWindowLinksTurnADeeperInkUnderThePointer_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("page");
        QTest::newRow("what is uninstall difficulty") << "mpu_TF_UDTip"
                                                      << "Step_2";
        QTest::newRow("newer version") << "mpu_TF_CanUpdateInfo"
                                       << "Step_1";
    }
    void mainWindowLinksTurnADeeperInkUnderThePointer() {
        QFETCH(QString, link);
        QFETCH(QString, page);
        auto& w = *window_;
        w.show_step(page.toLatin1().constData());
        auto* l = w.findChild<TextField_BnInOut_Sel*>(link);
        QVERIFY(l);
        l->show(); // the update link waits for a newer version
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        dismiss_removal_engine_sheet();
        check_link_hover(l, w.ui->lbl_Title);
    }

    // The update link starts hidden with its text, readable on the dark top bar, and opens the
    // download page.
    void updateLinkStartsHiddenAndOpensTheDownloadPage() {
        auto& w = *window_;
        QCOMPARE(w.ui->mpu_TF_UDTip->text(), QStringLiteral("What is Uninstall Difficulty"));
        auto* link = w.ui->mpu_TF_CanUpdateInfo;
        QVERIFY(link->isHidden());
        QCOMPARE(link->text(), QStringLiteral("Newer version available. Click here to download!"));
        const QColor ink = link->palette().color(QPalette::WindowText);
        QVERIFY2(ink.lightness() > 160, qPrintable(ink.name()));
        link->show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTest::mouseClick(link, Qt::LeftButton, {}, link->rect().center());
        QCOMPARE(opened, kBase + QStringLiteral("/download.html"));
    }
};

class LookPartsTest : public WindowPartsFixture {
    Q_OBJECT
private slots:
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
        const QColor ink = cv::ui::difficulty_color(cv::lib_funs_UD::color_for_rank(rank));
        QCOMPARE(ink, colour);
        // WCAG AA for the word on its badge.
        const double ratio = contrast(ink, cv::ui::difficulty_badge_color());
        QVERIFY2(ratio >= 4.5, qPrintable(QString::number(ratio)));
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
        QTest::mouseClick(b, Qt::RightButton, {}, {10, 10}); // only the left button acts
        QCOMPARE(clicks, 1);
        // The tracking area keeps the bounds it was made with.
        b->resize(200, 36);
        QCOMPARE(b->tracking().area(), QRect(0, 0, 84, 36));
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

    // The links of the secondary windows turn a deeper ink under the pointer too.
    void secondaryWindowLinksTurnADeeperInkUnderThePointer() {
        cv::ui::Form_Pelm_About_Controller about(std::string("1.0"), std::nullopt);
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        check_link_hover(about.ui->mpu_TF_SiteURL, &about);
        check_link_hover(about.ui->mpu_TF_EmailURL, &about);
        about.hide();
        cv::ui::Form_Pelm_LoadEULA_Controller eula;
        eula.show();
        QVERIFY(QTest::qWaitForWindowExposed(&eula));
        check_link_hover(eula.ui->mpu_TF_PrivacyPolicy, &eula);
        eula.hide(); // closing it would end the application
    }

    void dialogButtonsShowHoverAndFocus_data() {
        QTest::addColumn<QString>("button");
        QTest::newRow("install") << "mpu_BnInstallCore";
        QTest::newRow("uninstall") << "mpu_BnUninstallCore";
        QTest::newRow("privacy settings") << "mpu_BnOPFDAP";
        QTest::newRow("agree") << "mpu_BnAgree";
        QTest::newRow("disagree") << "mpu_BnDisagree";
    }
    void dialogButtonsShowHoverAndFocus() {
        QFETCH(QString, button);
        const bool installed = button == QLatin1String("mpu_BnUninstallCore");
        cv::ui::RemovalEngineActions actions;
        actions.is_need_install = [installed] { return !installed; };
        cv::ui::Form_Pelm_ShowRSATip_Controller engine(actions, QDir::homePath().toStdString());
        cv::ui::Form_Pelm_LoadEULA_Controller eula;
        QDialog* dialog = nullptr;
        for (QDialog* d : std::initializer_list<QDialog*>{&engine, &eula}) {
            dialog = d->findChild<ImageView_BnInOut_Sel*>(button) ? d : dialog;
        }
        QVERIFY(dialog);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QTRY_VERIFY(dialog != &engine || engine.shownCycles() > 0);
        auto* b = dialog->findChild<ImageView_BnInOut_Sel*>(button);
        QTRY_VERIFY(b->isVisible());
        check_button_hover(b, dialog);
        check_focus_ring(b);
        dialog->hide();
    }
};

int main(int argc, char** argv) {
    return run_window_tests<WindowLookTest, LookPartsTest>(argc, argv);
}

#include "window_look_test.moc"
