// The secondary windows, each loading the Designer file of its own name. Modal ones end through
// mpu_pro_CloseWindow (hide, end the modal run, close); sheets end themselves on their parent.
#pragma once

#include "app/inventory/main_controller.h"

#include <QDialog>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

namespace Ui {
class Form_Pelm_LoadEULA_Controller;
class Form_Pelm_About_Controller;
class Form_Pelm_ShowScan_Controller;
class Form_Pelm_ShowAnalysis_Controller;
class Form_Pelm_ShowDelete_Controller;
class Form_Pelm_ShowUDTip_Controller;
class Form_Pelm_UntrustedAppsTip_Controller;
} // namespace Ui
class AnimatedImageView;
class QPushButton;

namespace cv::ui {

// Opens an address with the system's URL opener; tests replace it.
extern std::function<void(const QString&)> open_url;
// Ends the application at once (declining the agreement); tests replace it.
extern std::function<void()> terminate_application;

// Centres w over m, keeping w's size.
void centre_over(QWidget& w, const QWidget& m);

class Form_Pelm_LoadEULA_Controller : public QDialog {
    Q_OBJECT
public:
    explicit Form_Pelm_LoadEULA_Controller(QWidget* parent = nullptr);
    ~Form_Pelm_LoadEULA_Controller() override;
    void BnClick_Continue();
    void BnClick_Cancel();
    void BnClick_PrivacyPolicyURL();
    void mpu_pro_CloseWindow();
    std::unique_ptr<Ui::Form_Pelm_LoadEULA_Controller> ui;

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
};

class Form_Pelm_About_Controller : public QDialog {
    Q_OBJECT
public:
    // shortVersion and copyright: the bundle's values, none when its information lacks them.
    Form_Pelm_About_Controller(const std::optional<std::string>& shortVersion,
                               const std::optional<std::string>& copyright,
                               QWidget* parent = nullptr);
    ~Form_Pelm_About_Controller() override;
    void BnClick_MySiteURL();
    void BnClick_MySupportURL();
    std::unique_ptr<Ui::Form_Pelm_About_Controller> ui;
};

// Called on the work's threads each time the size task or the analysis asks whether to stop;
// tests hold the work there. Empty by default.
extern std::function<void()> work_checkpoint;

// A progress window: its modal run keeps the user out while long work goes on, its logo turning.
// The close control does nothing. A window whose form has a "Bn_Cancel" button offers a way out:
// the button and Escape ask the work to stop (mpu_pro_SetCancel), and the work closes the window
// once it has; without one, only the work's end closes it.
class ProgressWindow : public QDialog {
    Q_OBJECT
public:
    void mpu_pro_CloseWindow();
    // What Cancel and Escape ask for while the window runs; asked once per run.
    void mpu_pro_SetCancel(std::function<void()> cancel);
    QPushButton* cancelButton() const { return cancel_button_; }

protected:
    explicit ProgressWindow(QWidget* parent);
    // After the form's setupUi: the window's frame, height and turning image.
    void finish_setup();
    // What the window shows each time it opens, before the work's first update.
    virtual void show_initial_texts() {}

    void showEvent(QShowEvent* event) override;
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    AnimatedImageView* logo_ = nullptr;
    QPushButton* cancel_button_ = nullptr;
    std::function<void()> cancel_;
};

// The progress window of one Designer file.
template <class Form>
class ProgressWindowOf : public ProgressWindow {
public:
    explicit ProgressWindowOf(QWidget* parent = nullptr);
    ~ProgressWindowOf() override;
    std::unique_ptr<Form> ui;
};

class Form_Pelm_ShowScan_Controller final
    : public ProgressWindowOf<Ui::Form_Pelm_ShowScan_Controller> {
public:
    using ProgressWindowOf::ProgressWindowOf;

protected:
    void show_initial_texts() override;
};

class Form_Pelm_ShowAnalysis_Controller final
    : public ProgressWindowOf<Ui::Form_Pelm_ShowAnalysis_Controller> {
public:
    using ProgressWindowOf::ProgressWindowOf;

protected:
    void show_initial_texts() override;
};

class Form_Pelm_ShowDelete_Controller final
    : public ProgressWindowOf<Ui::Form_Pelm_ShowDelete_Controller> {
public:
    using ProgressWindowOf::ProgressWindowOf;
};

class Form_Pelm_ShowUDTip_Controller : public QDialog {
    Q_OBJECT
public:
    explicit Form_Pelm_ShowUDTip_Controller(QWidget* parent = nullptr);
    ~Form_Pelm_ShowUDTip_Controller() override;
    void BnClick_Close();
    void Bn_Click_ContactUs();
    QPointer<QWidget> mpu_ParentWindow;
    std::unique_ptr<Ui::Form_Pelm_ShowUDTip_Controller> ui;

protected:
    void showEvent(QShowEvent* event) override;
};

class Form_Pelm_UntrustedAppsTip_Controller : public QDialog {
    Q_OBJECT
public:
    explicit Form_Pelm_UntrustedAppsTip_Controller(QWidget* parent = nullptr);
    ~Form_Pelm_UntrustedAppsTip_Controller() override;
    void BnClick_Close();
    void reloadData();
    QPointer<QWidget> mpu_ParentWindow;
    // The scanner's list; set by the main window.
    const std::vector<Form_Pelm_Controller::UntrustedApp>* mpu_marray_UntrustedApps = nullptr;
    std::unique_ptr<Ui::Form_Pelm_UntrustedAppsTip_Controller> ui;

protected:
    void showEvent(QShowEvent* event) override;
};

// A sheet: a window-modal dialog on the main window.
void begin_sheet(QDialog& sheet, QWidget& parent);

} // namespace cv::ui
