/*
 * Builds the secondary windows and wires their buttons to handlers that either end the window or
 * call `open_url` and `terminate_application`, two replaceable function objects. A modal window
 * ends by hiding and then finishing, because its close handler refuses a close while it is
 * visible. The progress windows share one base: the constructor sets up the form and then looks up
 * its logo and cancel button, each showing arms them again, and a cancel only asks the work to
 * stop. The tip sheets close only while their parent pointer is set.
 */
#include "app/ui/windows.h"

#include "app/lib_gValue.h"
#include "app/ui/elided_label.h"
#include "app/ui/hover_controls.h"
#include "app/ui/images.h"
#include "ui_Form_Pelm_About_Controller.h"
#include "ui_Form_Pelm_LoadEULA_Controller.h"
#include "ui_Form_Pelm_ShowAnalysis_Controller.h"
#include "ui_Form_Pelm_ShowDelete_Controller.h"
#include "ui_Form_Pelm_ShowScan_Controller.h"
#include "ui_Form_Pelm_ShowUDTip_Controller.h"
#include "ui_Form_Pelm_UntrustedAppsTip_Controller.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QHeaderView>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QUrl>
#include <cstdlib>

namespace cv::ui {

std::function<void(const QString&)> open_url = [](const QString& url) {
    // A platform without its own URL service (the offscreen one, a bare X session) still has
    // the desktop's opener; the address goes to it as one argument.
    if (!QDesktopServices::openUrl(QUrl(url))) {
        // Started detached, so the caller does not wait for the opener to end.
        QProcess::startDetached(QStringLiteral("xdg-open"), {url});
    }
};
// `std::exit` runs the static destructors but does not unwind the stack, so the callers' locals
// are not destroyed. A replacement may return, so the code after a call has to cope with that.
std::function<void()> terminate_application = [] { std::exit(0); };
// Calling an empty `std::function` throws, so a caller tests this one first.
std::function<void()> work_checkpoint;

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// Hiding comes first because the agreement and the progress windows refuse a close while they are
// visible, and the agreement would even end the application. `done` then sets the result and emits
// `finished`.
void end_modal(QDialog& d) {
    d.hide();
    d.done(QDialog::Accepted);
}

// The designed width, the height the content needs: no empty band below it.
void fit_height(QDialog& d) {
    // The size hint is read once and then fixed, so texts that change the height must be set
    // before this call.
    d.setFixedSize(d.width(), d.sizeHint().height());
}

} // namespace

void centre_over(QWidget& w, const QWidget& m) {
    // Needs the final size of w. With m at x 100 and 800 wide, a w 300 wide goes to 100 + 500 / 2
    // = 350; one 1000 wide goes to 100 - 200 / 2 = 0, hanging over equally on both sides.
    const QRect mg = m.frameGeometry();
    w.move(mg.x() + (mg.width() - w.width()) / 2, mg.y() + (mg.height() - w.height()) / 2);
}

void begin_sheet(QDialog& sheet, QWidget& parent) {
    // The flags are passed along because `setParent` with the parent alone would turn the dialog
    // into a child widget inside it. The parent also becomes the owner and deletes a sheet that is
    // still its child when it is destroyed.
    sheet.setParent(&parent, sheet.windowFlags() | Qt::Sheet | Qt::Dialog);
    sheet.setWindowModality(Qt::WindowModal);
    centre_over(sheet, parent);
    // Returns at once; the outcome comes through the `finished` signal.
    sheet.open();
}

// --- Agreement ---------------------------------------------------------------------------------

Form_Pelm_LoadEULA_Controller::Form_Pelm_LoadEULA_Controller(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::Form_Pelm_LoadEULA_Controller>()) {
    ui->setupUi(this);
    ui->Bn_Continue->setDefault(true);
    ui->Bn_Continue->setShortcut(QKeySequence(Qt::Key_Return));
    ui->mpu_TF_PrivacyPolicy->mpu_pro_init_Text(QStringLiteral("Privacy Policy"),
                                                TextField_BnInOut_Sel::hoverInk());
    ui->mpu_TF_PrivacyPolicy->mpu_pro_init_Sel([this] { BnClick_PrivacyPolicyURL(); });
    // The same handler as `Bn_Continue`, so the checkbox is tested whichever button is used.
    ui->mpu_BnAgree->init_sel([this] { BnClick_Continue(); });
    ui->mpu_BnAgree->init_SelImage_Entered(QStringLiteral("Bn_Agree_H"),
                                           QStringLiteral("Bn_Agree"));
    ui->mpu_BnDisagree->init_sel([this] { BnClick_Cancel(); });
    ui->mpu_BnDisagree->init_SelImage_Entered(QStringLiteral("Bn_Disagree_H"),
                                              QStringLiteral("Bn_Disagree"));
    connect(ui->Bn_Continue, &QPushButton::clicked, this, [this] { BnClick_Continue(); });
}

Form_Pelm_LoadEULA_Controller::~Form_Pelm_LoadEULA_Controller() = default;

// Accepting ends the window only with the box checked. Otherwise an alert opens without blocking
// and the agreement stays up for another try.
void Form_Pelm_LoadEULA_Controller::BnClick_Continue() {
    if (!ui->CheckBn_Accept->isChecked()) {
        auto* alert = new QMessageBox(QMessageBox::Information, QStringLiteral("EULA"),
                                      QStringLiteral("EULA"), QMessageBox::Ok, this);
        alert->setObjectName(QStringLiteral("alert"));
        alert->setInformativeText(
            QStringLiteral("To continue, please read and accept the agreements."));
        // Nothing keeps a pointer to the alert after this method returns, so it deletes itself
        // once closed.
        alert->setAttribute(Qt::WA_DeleteOnClose);
        alert->setWindowModality(Qt::WindowModal);
        alert->open();
        return;
    }
    mpu_pro_CloseWindow();
}

void Form_Pelm_LoadEULA_Controller::BnClick_Cancel() {
    terminate_application();
}

void Form_Pelm_LoadEULA_Controller::BnClick_PrivacyPolicyURL() {
    open_url(q(lib_gValue::MAIN_APP_PRIVACYPOLICY_URL()));
}

void Form_Pelm_LoadEULA_Controller::mpu_pro_CloseWindow() {
    end_modal(*this);
}

// A close while visible comes from the user and counts as declining. Once `end_modal` has hidden
// the window, the event keeps its default acceptance and the application goes on.
void Form_Pelm_LoadEULA_Controller::closeEvent(QCloseEvent* event) {
    if (isVisible()) {
        event->ignore();
        terminate_application();
    }
}

void Form_Pelm_LoadEULA_Controller::reject() {
    // Escape closes the window like its close control.
    terminate_application();
}

// --- About -------------------------------------------------------------------------------------

Form_Pelm_About_Controller::Form_Pelm_About_Controller(
    const std::optional<std::string>& shortVersion, const std::optional<std::string>& copyright,
    QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::Form_Pelm_About_Controller>()) {
    ui->setupUi(this);
    ui->lbl_AboutMark->setPixmap(
        named_image(QStringLiteral("AppMark"), {72, 72}, devicePixelRatioF()));
    // Without a value the label keeps the text the form gave it.
    if (shortVersion) {
        ui->mpu_TF_Version->setText(
            q(lib_gValue::fill(lib_gValue::MAIN_APP_VERSION(), {*shortVersion})));
    }
    if (copyright) {
        ui->mpu_TF_Copyright->setText(
            q(lib_gValue::fill(lib_gValue::MAIN_APP_COPYRIGHT(), {*copyright})));
    }
    ui->mpu_TF_SiteURL->mpu_pro_init_Text(q(lib_gValue::MAIN_APP_SITE()),
                                          TextField_BnInOut_Sel::hoverInk());
    ui->mpu_TF_SiteURL->mpu_pro_init_Sel([this] { BnClick_MySiteURL(); });
    ui->mpu_TF_EmailURL->mpu_pro_init_Text(q(lib_gValue::MAIN_APP_EMAIL()),
                                           TextField_BnInOut_Sel::hoverInk());
    ui->mpu_TF_EmailURL->mpu_pro_init_Sel([this] { BnClick_MySupportURL(); });
    // Last, so that the height counts the texts set above.
    fit_height(*this);
}

Form_Pelm_About_Controller::~Form_Pelm_About_Controller() = default;

void Form_Pelm_About_Controller::BnClick_MySiteURL() {
    open_url(q(lib_gValue::MAIN_APP_SITE()));
}

void Form_Pelm_About_Controller::BnClick_MySupportURL() {
    open_url(QStringLiteral("mailto:") + q(lib_gValue::MAIN_APP_EMAIL()));
}

// --- Progress windows --------------------------------------------------------------------------

ProgressWindow::ProgressWindow(QWidget* parent) : QDialog(parent) {}

// Before `setupUi` there are no children to find: both pointers would stay null, the logo would
// not turn and Cancel would do nothing.
void ProgressWindow::finish_setup() {
    // `CustomizeWindowHint` drops the default title bar controls, and only the title is added
    // back.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    fit_height(*this);
    logo_ = findChild<AnimatedImageView*>();
    cancel_button_ = findChild<QPushButton*>(QStringLiteral("Bn_Cancel"));
    if (cancel_button_) {
        // Return must not stop the work by accident: only a click, Space on it, or Escape.
        cancel_button_->setAutoDefault(false);
        // Goes through `reject`, as Escape does, so both share its guard.
        connect(cancel_button_, &QPushButton::clicked, this, [this] { reject(); });
    }
}

void ProgressWindow::mpu_pro_SetCancel(std::function<void()> cancel) {
    cancel_ = std::move(cancel);
}

void ProgressWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (logo_) {
        logo_->setAnimates(true);
    }
    // The button's enabled state doubles as the mark that no stop has been asked for yet. `reject`
    // clears it, so a window shown again needs it set back.
    if (cancel_button_) {
        cancel_button_->setEnabled(true);
    }
    // Called here and not from the constructor, where a virtual call would not reach the derived
    // window's version.
    show_initial_texts();
}

void ProgressWindow::reject() {
    // Escape and Cancel: the work is asked to stop, and closes the window itself when it has.
    if (!cancel_button_ || !cancel_button_->isEnabled() || !isVisible()) {
        return;
    }
    // Disabled before the call, so a second Escape, or a `reject` from inside `cancel_`, stops at
    // the check above. With no `cancel_` set the button still goes grey. `QDialog::reject` is not
    // called, so the window stays up.
    cancel_button_->setEnabled(false);
    if (cancel_) {
        cancel_();
    }
}

void ProgressWindow::closeEvent(QCloseEvent* event) {
    // Only mpu_pro_CloseWindow ends it, and it hides the window first.
    if (isVisible()) {
        event->ignore();
    }
}

// Does not pass through `reject`, so ending the window never calls `cancel_`.
void ProgressWindow::mpu_pro_CloseWindow() {
    if (logo_) {
        logo_->setAnimates(false);
    }
    end_modal(*this);
}

template <class Form>
ProgressWindowOf<Form>::ProgressWindowOf(QWidget* parent)
    : ProgressWindow(parent), ui(std::make_unique<Form>()) {
    ui->setupUi(this);
    finish_setup();
}

template <class Form>
ProgressWindowOf<Form>::~ProgressWindowOf() = default;

// The template's constructor and destructor are defined only in this source, so a new progress
// form needs its own line here or it will not link.
template class ProgressWindowOf<Ui::Form_Pelm_ShowScan_Controller>;
template class ProgressWindowOf<Ui::Form_Pelm_ShowAnalysis_Controller>;
template class ProgressWindowOf<Ui::Form_Pelm_ShowDelete_Controller>;

// Removes the name left from an earlier run.
void Form_Pelm_ShowScan_Controller::show_initial_texts() {
    ui->mpu_TF_Scan_AppName->clear();
}

// Starts from zero counts instead of the last run's numbers.
void Form_Pelm_ShowAnalysis_Controller::show_initial_texts() {
    ui->mpu_TF_Analysis_AppDirsFiles->setText(
        q(lib_gValue::fill(lib_gValue::ANALYSIS_APP_DIRSFILES(), {"0", "0"})));
}

// --- Tips --------------------------------------------------------------------------------------

Form_Pelm_ShowUDTip_Controller::Form_Pelm_ShowUDTip_Controller(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::Form_Pelm_ShowUDTip_Controller>()) {
    ui->setupUi(this);
    ui->mpu_TF_DifficultyDes->setText(q(lib_gValue::MAIN_APP_UD_TIP()));
    connect(ui->Bn_Yes, &QPushButton::clicked, this, [this] { BnClick_Close(); });
    connect(ui->Bn_ContactUs, &QPushButton::clicked, this, [this] { Bn_Click_ContactUs(); });
}

Form_Pelm_ShowUDTip_Controller::~Form_Pelm_ShowUDTip_Controller() = default;

// Each showing gives Return and the focus back to `Bn_Yes`, even if `Bn_ContactUs` had the focus
// before.
void Form_Pelm_ShowUDTip_Controller::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    ui->Bn_Yes->setDefault(true);
    ui->Bn_Yes->setFocus();
}

// `begin_sheet` does not set `mpu_ParentWindow`, so it must be set separately or the button does
// nothing. It turns null by itself when that widget is destroyed.
void Form_Pelm_ShowUDTip_Controller::BnClick_Close() {
    if (mpu_ParentWindow) {
        done(QDialog::Accepted);
    }
}

void Form_Pelm_ShowUDTip_Controller::Bn_Click_ContactUs() {
    open_url(QStringLiteral("mailto:") + q(lib_gValue::MAIN_APP_EMAIL()));
}

Form_Pelm_UntrustedAppsTip_Controller::Form_Pelm_UntrustedAppsTip_Controller(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::Form_Pelm_UntrustedAppsTip_Controller>()) {
    ui->setupUi(this);
    ui->lbl_UAIcon->setPixmap(
        named_image(QStringLiteral("UAPPSWARN"), {40, 40}, devicePixelRatioF()));
    auto* table = ui->mpu_tv_UntrustedApps;
    table->setColumnCount(1);
    table->setHorizontalHeaderLabels({QStringLiteral("Application")});
    // The header item exists only because the column count and the labels were set first, in that
    // order.
    table->horizontalHeaderItem(0)->setData(Qt::UserRole, QStringLiteral("column_App"));
    table->horizontalHeader()->setStretchLastSection(true);
    table->horizontalHeader()->hide();
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(36);
    table->setShowGrid(false);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    connect(ui->Bn_Close, &QPushButton::clicked, this, [this] { BnClick_Close(); });
}

Form_Pelm_UntrustedAppsTip_Controller::~Form_Pelm_UntrustedAppsTip_Controller() = default;

void Form_Pelm_UntrustedAppsTip_Controller::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    reloadData();
}

void Form_Pelm_UntrustedAppsTip_Controller::reloadData() {
    auto* table = ui->mpu_tv_UntrustedApps;
    table->clearContents();
    // No list counts as an empty one. The list is borrowed, so it must stay alive and unchanged
    // while the rows are built.
    const int rows =
        mpu_marray_UntrustedApps ? static_cast<int>(mpu_marray_UntrustedApps->size()) : 0;
    table->setRowCount(rows);
    for (int row = 0; row < rows; ++row) {
        const auto& entry = (*mpu_marray_UntrustedApps)[static_cast<std::size_t>(row)];
        auto* cell = new view_UntrustedApps();
        cell->setObjectName(QStringLiteral("view_App"));
        cell->mpu_image_App()->setPixmap(
            record_image(entry.app_image, {24, 24}, devicePixelRatioF()));
        cell->mpu_tf_App()->setText(q(entry.app_name));
        // The table takes ownership of the cell.
        table->setCellWidget(row, 0, cell);
    }
}

void Form_Pelm_UntrustedAppsTip_Controller::BnClick_Close() {
    if (mpu_ParentWindow) {
        done(QDialog::Accepted);
    }
}

} // namespace cv::ui
