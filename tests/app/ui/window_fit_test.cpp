// Long texts at the window's smallest size: a name of 93 characters on the card, in the hint, on
// step 2 and in the progress windows is shown whole or cut with an ellipsis, never mid-letter
// and never wider than its window, and its tooltip holds the whole text.
#include "tests/app/ui/window_fixture.h"
#include "ui_Form_Pelm_ShowAnalysis_Controller.h"
#include "ui_Form_Pelm_ShowDelete_Controller.h"
#include "ui_Form_Pelm_ShowScan_Controller.h"

#include <QLabel>

namespace {

const QString kLong = QStringLiteral(
    "Harbourline Studio Professional Edition for Photographers, Illustrators and Print Houses "
    "2025");

// What a label shows of its text as painted, one line of it a row.
QStringList shown_lines(const QLabel& label) {
    const QVariant shown = label.property("shownText");
    return (shown.isValid() ? shown.toString() : label.text()).split(QLatin1Char('\n'));
}

// How one label shows its text, read while it shows.
struct Fit {
    QString label;
    QString full;
    QStringList shown;
    QString tooltip;
    int widest = 0;      // the widest line shown, in pixels
    int room = 0;        // the label's width for its text
    bool inside = false; // the label lies within its window
};

Fit fit_of(const QLabel* label) {
    Fit f;
    if (label == nullptr) {
        return f;
    }
    f.label = label->objectName();
    f.full = label->text();
    f.shown = shown_lines(*label);
    f.tooltip = label->toolTip();
    for (const QString& line : f.shown) {
        f.widest = std::max(f.widest, label->fontMetrics().horizontalAdvance(line));
    }
    f.room = label->contentsRect().width();
    const QWidget* window = label->window();
    f.inside = label->isVisible() &&
               window->rect().contains(QRect(label->mapTo(window, QPoint()), label->size()));
    return f;
}

// The label shows its whole text or a cut one that ends with an ellipsis, within its width and
// its window, with the whole text as its tooltip; the whole text holds `wanted`.
void check(const Fit& f, const QString& wanted) {
    const QString what = f.label + QStringLiteral(": ") + f.shown.join(QLatin1Char('|'));
    QVERIFY2(!f.label.isEmpty(), "no such label");
    QVERIFY2(f.full.contains(wanted), qPrintable(f.label + QStringLiteral(": ") + f.full));
    QVERIFY2(f.inside, qPrintable(what + QStringLiteral(" lies outside its window")));
    QVERIFY2(f.widest <= f.room,
             qPrintable(what + QStringLiteral(" is %1 wide in %2").arg(f.widest).arg(f.room)));
    const QString joined = f.shown.join(QLatin1Char(' '));
    QVERIFY2(joined == f.full || joined.simplified() == f.full.simplified() ||
                 f.shown.back().endsWith(QChar(0x2026)),
             qPrintable(what + QStringLiteral(" is cut without an ellipsis")));
    QCOMPARE(f.tooltip, f.full);
}

} // namespace

class WindowFitTest : public OpensAddresses {
    Q_OBJECT
private slots:
    void initTestCase() {
        make_world();
        catch_opened_addresses();
        cv::test::BundleSpec spec;
        spec.strings = {{"CFBundleName", kLong.toStdString()},
                        {"CFBundleIdentifier", "com.harbourline.studio"},
                        {"CFBundleShortVersionString", "2025.1"}};
        QVERIFY(cv::test::make_bundle("/Applications/Harbourline Studio.app", spec).ok());
        QCOMPARE(kLong.size(), 93);
    }
    void init() {
        window_ = std::make_unique<Form_Pelm_Controller>();
        QVERIFY(window_->awakeFromNib());
        window_->show();
        window_->resize(window_->minimumSize());
        window_->start();
        QTRY_COMPARE(window_->model()->rowCount(), 3);
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        QVERIFY(cv::test::window::close_removal_engine_sheet(*window_));
    }
    void cleanup() { window_.reset(); }

    // The card and the hint with the long name selected, then step 2 after its analysis, and
    // the analysis window while it runs.
    void longNameFitsTheSmallestWindowEverywhere() {
        auto& w = *window_;
        QCOMPARE(w.size(), w.minimumSize());
        QVERIFY(cv::test::window::select(w, kLong));
        QTRY_VERIFY(w.detailShown());
        check(fit_of(w.ui->mpu_TF_Seled_AppName), kLong);
        check(fit_of(w.ui->lbl_Hint), kLong);
        // The hint has room for two lines: the ellipsis comes only once both are full.
        QVERIFY2(shown_lines(*w.ui->lbl_Hint).size() == 2,
                 qPrintable(shown_lines(*w.ui->lbl_Hint).join(QLatin1Char('|'))));
        QCOMPARE(w.size(), w.minimumSize());

        Fit analysing;
        QObject watch;
        auto* analysis = w.mpr_WC_ShowAnalysis.get();
        when(
            &watch, [analysis] { return analysis->isVisible(); },
            [&] { analysing = fit_of(analysis->ui->mpu_TF_Analysis_AppName); });
        QTest::mouseClick(w.ui->mpu_BnRunAnalysis, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(cv::test::window::page(w), QStringLiteral("Step_2"), 30000);
        check(analysing, kLong);
        check(fit_of(w.ui->mpu_TF_SeledAnalyse_AppName), kLong);
        QCOMPARE(w.size(), w.minimumSize());
    }

    // A name that fits is shown whole, with nothing cut.
    void shortNameShowsWhole() {
        auto& w = *window_;
        QVERIFY(cv::test::window::select(w, QStringLiteral("Lumen")));
        QTRY_VERIFY(w.detailShown());
        const Fit f = fit_of(w.ui->mpu_TF_Seled_AppName);
        check(f, QStringLiteral("Lumen"));
        QCOMPARE(f.shown, QStringList{QStringLiteral("Lumen")});
    }

    // The removal's and the size task's progress windows, with the texts the window gives them.
    void progressWindowsFitTheLongName_data() {
        QTest::addColumn<QString>("which");
        QTest::newRow("removal title") << "lbl_DeleteTitle";
        QTest::newRow("removal step") << "lbl_DeleteHint";
        QTest::newRow("size task") << "mpu_TF_Scan_AppName";
    }
    void progressWindowsFitTheLongName() {
        QFETCH(QString, which);
        auto& w = *window_;
        auto& scan = *w.mpr_WC_ShowScan;
        auto& removal = *w.mpr_WC_ShowDelete;
        QDialog* dialog = which == QLatin1String("mpu_TF_Scan_AppName")
                              ? static_cast<QDialog*>(&scan)
                              : static_cast<QDialog*>(&removal);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        if (which == QLatin1String("lbl_DeleteTitle")) {
            removal.ui->lbl_DeleteTitle->setText(QStringLiteral("Removing %1...").arg(kLong));
        } else if (which == QLatin1String("lbl_DeleteHint")) {
            removal.ui->lbl_DeleteHint->setText(QStringLiteral("Stopping %1...").arg(kLong));
        } else {
            scan.ui->mpu_TF_Scan_AppName->setText(kLong);
        }
        QCoreApplication::processEvents();
        check(fit_of(dialog->findChild<QLabel*>(which)), kLong);
        dialog->hide();
    }

private:
    std::unique_ptr<Form_Pelm_Controller> window_;
};

int main(int argc, char** argv) {
    return run_window_tests<WindowFitTest>(argc, argv);
}

#include "window_fit_test.moc"
