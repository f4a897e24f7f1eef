#include "app/ui/removal_engine_dialog.h"

#include "app/removal/full_disk_access.h"
#include "app/ui/exclusions_panel.h"
#include "app/ui/hover_controls.h"
#include "app/ui/windows.h"
#include "platform/dispatch/dispatch.h"
#include "ui_Form_Pelm_ShowRSATip_Controller.h"

#include <QMessageBox>
#include <QPushButton>
#include <QResizeEvent>
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace cv::ui {
namespace {

// The system's green and red.
const QColor kAllowedGreen(52, 199, 89);
const QColor kDeniedRed(255, 59, 48);

void show_status(QLabel& label, bool allowed) {
    label.setText(allowed ? QStringLiteral("Status: Allowed") : QStringLiteral("Status: Denied"));
    QPalette p = label.palette();
    p.setColor(QPalette::WindowText, allowed ? kAllowedGreen : kDeniedRed);
    label.setPalette(p);
}

} // namespace

// What the polling loops share with the dialog. A loop belongs to one showing (its generation);
// closing the sheet starts a new generation, so a loop still asleep from an earlier showing ends
// when it wakes even if the sheet has opened again meanwhile.
struct Form_Pelm_ShowRSATip_Controller::Shared {
    RemovalEngineActions actions;
    std::string home;
    std::mutex mutex;
    std::condition_variable wake;
    unsigned generation = 0;
    bool polling = false; // mpr_bool_IsStartCheck
    bool destroyed = false;
    int running = 0;
    std::atomic<bool> engine_busy{false};

    bool engine_installed() const {
        return actions.is_need_install ? !actions.is_need_install() : false;
    }
};

Form_Pelm_ShowRSATip_Controller::Form_Pelm_ShowRSATip_Controller(RemovalEngineActions actions,
                                                                 std::string home, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::Form_Pelm_ShowRSATip_Controller>()),
      shared_(std::make_shared<Shared>()) {
    shared_->actions = std::move(actions);
    shared_->home = std::move(home);
    ui->setupUi(this);
    ui->mpu_Bn_RE_Status->hide();
    ui->mpu_BnOPFDAP->init_sel([this] { BnClick_FDA_Install(); });
    ui->mpu_BnOPFDAP->init_SelImage_Entered(QStringLiteral("Bn_OPFDAP_H"),
                                            QStringLiteral("Bn_OPFDAP"));
    ui->mpu_BnInstallCore->init_sel([this] { BnClick_RE_Install(); });
    ui->mpu_BnInstallCore->init_SelImage_Entered(QStringLiteral("Bn_InstallCore_H"),
                                                 QStringLiteral("Bn_InstallCore"));
    ui->mpu_BnUninstallCore->init_sel([this] { BnClick_RE_Install(); });
    ui->mpu_BnUninstallCore->init_SelImage_Entered(QStringLiteral("Bn_UninstallCore_H"),
                                                   QStringLiteral("Bn_UninstallCore"));
    connect(ui->Bn_Close, &QPushButton::clicked, this, [this] { BnClick_Close(); });
    // Until the first check: the engine as not installed, as the window description has it.
    show_status(*ui->mpu_TF_RE_Status, false);
    show_status(*ui->mpu_TF_FDA_Status, false);
    ui->mpu_Bn_RE_Status->setText(QStringLiteral("Install"));
    ui->mpu_BnUninstallCore->hide();
    exclusions_ = new ExclusionsPanel(shared_->home, this);
    ui->dialogLayout->insertWidget(ui->dialogLayout->count() - 1, exclusions_);
    fit_height_to_texts();
}

void Form_Pelm_ShowRSATip_Controller::fit_height_to_texts() {
    // A window's minimum size comes from its layout's minimum, which counts a wrapped text as one
    // line: the height every row's lines need at this width is asked of the layout instead.
    const int needed = heightForWidth(width());
    if (needed <= 0) {
        return;
    }
    if (minimumHeight() != needed) {
        setMinimumHeight(needed);
    }
    if (height() < needed) {
        resize(width(), needed);
    }
}

void Form_Pelm_ShowRSATip_Controller::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    fit_height_to_texts();
}

Form_Pelm_ShowRSATip_Controller::~Form_Pelm_ShowRSATip_Controller() {
    std::unique_lock lock(shared_->mutex);
    shared_->destroyed = true;
    shared_->wake.notify_all();
    // A loop in its check still holds the actions; let it finish before they go.
    shared_->wake.wait(lock, [this] { return shared_->running == 0; });
}

bool Form_Pelm_ShowRSATip_Controller::mpu_pro_IsREInstalled() const {
    return shared_->engine_installed();
}

bool Form_Pelm_ShowRSATip_Controller::mpu_pro_IsFDAInstalled() const {
    return full_disk_access_granted(shared_->home);
}

bool Form_Pelm_ShowRSATip_Controller::mpu_pro_IsShow() const {
    return !mpu_pro_IsREInstalled() || !mpu_pro_IsFDAInstalled();
}

void Form_Pelm_ShowRSATip_Controller::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The command line may have changed the list since the last showing.
    exclusions_->reload();
    start_polling();
}

void Form_Pelm_ShowRSATip_Controller::start_polling() {
    unsigned mine = 0;
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->polling) {
            return;
        }
        shared_->polling = true;
        mine = ++shared_->generation;
        ++shared_->running;
    }
    QPointer<Form_Pelm_ShowRSATip_Controller> self(this);
    dispatch::async_global([shared = shared_, self, mine] {
        for (;;) {
            // Both checks here: the engine's may hold its thread for a second.
            const bool fda = full_disk_access_granted(shared->home);
            const bool engine = shared->engine_installed();
            dispatch::async_main([self, fda, engine] {
                if (Form_Pelm_ShowRSATip_Controller* d = self.data()) {
                    d->show_states(fda, engine);
                }
            });
            std::unique_lock lock(shared->mutex);
            shared->wake.wait_for(lock, std::chrono::milliseconds(kPollMilliseconds),
                                  [&] { return shared->destroyed; });
            if (shared->destroyed || shared->generation != mine) {
                --shared->running;
                shared->wake.notify_all();
                return;
            }
        }
    });
}

void Form_Pelm_ShowRSATip_Controller::show_states(bool fda, bool engine) {
    ++shown_cycles_;
    show_status(*ui->mpu_TF_FDA_Status, fda);
    show_status(*ui->mpu_TF_RE_Status, engine);
    ui->mpu_Bn_RE_Status->setText(engine ? QStringLiteral("Uninstall") : QStringLiteral("Install"));
    ui->mpu_BnInstallCore->setVisible(!engine);
    ui->mpu_BnUninstallCore->setVisible(engine);
    fit_height_to_texts();
}

void Form_Pelm_ShowRSATip_Controller::run_engine_action(std::function<void()> action) {
    if (shared_->engine_busy.exchange(true)) {
        return; // one install or uninstall at a time
    }
    {
        std::lock_guard lock(shared_->mutex);
        ++shared_->running;
    }
    QPointer<Form_Pelm_ShowRSATip_Controller> self(this);
    dispatch::async_global([shared = shared_, self, action = std::move(action)] {
        action();
        const bool fda = full_disk_access_granted(shared->home);
        const bool engine = shared->engine_installed();
        dispatch::async_main([self, fda, engine] {
            if (Form_Pelm_ShowRSATip_Controller* d = self.data()) {
                d->show_states(fda, engine);
            }
        });
        shared->engine_busy = false;
        std::lock_guard lock(shared->mutex);
        --shared->running;
        shared->wake.notify_all();
    });
}

void Form_Pelm_ShowRSATip_Controller::BnClick_RE_Install() {
    if (ui->mpu_Bn_RE_Status->text() == QLatin1String("Uninstall")) {
        auto* alert = new QMessageBox(this);
        alert->setObjectName(QStringLiteral("uninstallAlert"));
        alert->setAttribute(Qt::WA_DeleteOnClose);
        alert->setIcon(QMessageBox::Information);
        alert->setText(QStringLiteral("Removal Engine"));
        alert->setInformativeText(
            QStringLiteral("Are you sure you want to uninstall Removal Engine?"));
        QPushButton* no = alert->addButton(QStringLiteral("NO"), QMessageBox::RejectRole);
        QPushButton* yes = alert->addButton(QStringLiteral("YES"), QMessageBox::AcceptRole);
        no->setObjectName(QStringLiteral("NO"));
        yes->setObjectName(QStringLiteral("YES"));
        alert->setDefaultButton(no);
        alert->setEscapeButton(no);
        alert->setWindowModality(Qt::WindowModal);
        connect(alert, &QMessageBox::finished, this, [this, alert, yes] {
            if (alert->clickedButton() == yes && shared_->actions.uninstall) {
                run_engine_action(shared_->actions.uninstall);
            }
        });
        alert->open();
        return;
    }
    // The need-install check may retire an outdated helper and wait; the install waits for an
    // administrator: neither on the main thread.
    std::weak_ptr<Shared> weak = shared_;
    run_engine_action([weak] {
        if (auto shared = weak.lock();
            shared && shared->actions.install && !shared->engine_installed()) {
            shared->actions.install();
        }
    });
}

void Form_Pelm_ShowRSATip_Controller::BnClick_FDA_Install() {
    open_url(QString::fromLatin1(kSettingsAddress));
}

void Form_Pelm_ShowRSATip_Controller::BnClick_Close() {
    if (!mpu_ParentWindow) {
        return;
    }
    {
        std::lock_guard lock(shared_->mutex);
        shared_->polling = false;
        ++shared_->generation; // the running loop ends after its current cycle
    }
    done(QDialog::Accepted);
}

} // namespace cv::ui
