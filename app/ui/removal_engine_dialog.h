// The Removal Engine dialog: whether the helper is installed and current, and whether the
// application has Full Disk Access; installs or uninstalls the helper and opens the privacy
// settings. A sheet on the main window that re-checks both every 2 seconds while it is up.
#pragma once

#include <QDialog>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>

namespace Ui {
class Form_Pelm_ShowRSATip_Controller;
}

namespace cv::ui {

// What the dialog asks of the application delegate. Each may block for a long time (the
// need-install check waits 1 s after retiring an outdated helper, the install and uninstall wait
// for an administrator), so the dialog calls them only off the main thread.
struct RemovalEngineActions {
    std::function<bool()> is_need_install; // mpu_IsNeedInstallDaemonServer
    std::function<void()> install;         // the install sequence
    std::function<void()> uninstall;       // the administrator script of the uninstall
};

class ExclusionsPanel;

class Form_Pelm_ShowRSATip_Controller : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kSettingsAddress =
        "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles";
    static constexpr int kPollMilliseconds = 2000;

    // home: the user's home folder, for the Full Disk Access probe.
    Form_Pelm_ShowRSATip_Controller(RemovalEngineActions actions, std::string home,
                                    QWidget* parent = nullptr);
    ~Form_Pelm_ShowRSATip_Controller() override;

    // These block: call them off the main thread.
    bool mpu_pro_IsShow() const;
    bool mpu_pro_IsREInstalled() const;
    bool mpu_pro_IsFDAInstalled() const;

    void BnClick_RE_Install();
    void BnClick_FDA_Install();
    void BnClick_Close();

    // Polling cycles whose results have reached the window since it was created.
    int shownCycles() const { return shown_cycles_; }

    // Settings' lasting exclusions, below the Removal Engine's rows.
    ExclusionsPanel* exclusions() const { return exclusions_; }

    QPointer<QWidget> mpu_ParentWindow;
    std::unique_ptr<Ui::Form_Pelm_ShowRSATip_Controller> ui;

protected:
    // The sheet becoming key starts the polling once per showing.
    void showEvent(QShowEvent* event) override;
    void reject() override { BnClick_Close(); }
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Shared;
    void start_polling();
    void show_states(bool fda, bool engine);
    // At least as tall as its rows' wrapped explanations need at the current width.
    void fit_height_to_texts();
    // Runs an engine action off the main thread, then one check so the new state shows.
    void run_engine_action(std::function<void()> action);

    std::shared_ptr<Shared> shared_;
    int shown_cycles_ = 0;
    ExclusionsPanel* exclusions_ = nullptr;
};

} // namespace cv::ui
