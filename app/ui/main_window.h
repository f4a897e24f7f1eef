// The main window: presents the core controller and forwards the user's actions to it.
#pragma once

#include "app/analysis/analysis.h"
#include "app/background_task.h"
#include "app/inventory/main_controller.h"
#include "app/inventory/scan_runner.h"
#include "app/removal/history.h"
#include "app/removal/leftover_sizes.h"
#include "app/removal/trash_watch.h"
#include "app/removal/uninstall_driver.h"
#include "shared/lib_funs.h"

#include <QColor>
#include <QMainWindow>
#include <QString>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Ui {
class Form_Pelm_Controller;
}
class QMessageBox;
class QTimer;

namespace cv::ui {

class InstalledAppsModel;
class AnalysisFilesModel;
class LeftoversModel;
class OrphansView;
class Form_Pelm_LoadEULA_Controller;
class Form_Pelm_About_Controller;
class Form_Pelm_ShowAnalysis_Controller;
class Form_Pelm_ShowScan_Controller;
class Form_Pelm_ShowDelete_Controller;
class Form_Pelm_ShowUDTip_Controller;
class Form_Pelm_UntrustedAppsTip_Controller;
class Form_Pelm_ShowRSATip_Controller;
class HistoryWindow;

// The difficulty text's colour: device RGB as given, the system red as pure red.
QColor difficulty_color(const UDColor& color);
// The badge behind the difficulty word: the top bar's navy, deep enough that every difficulty
// colour, the system red included, reads at 4.5:1 or more.
QColor difficulty_badge_color();

class Form_Pelm_Controller : public QMainWindow,
                             public cv::Form_Pelm_Controller,
                             public cv::AnalysisView {
    Q_OBJECT
public:
    explicit Form_Pelm_Controller(QWidget* parent = nullptr);
    ~Form_Pelm_Controller() override;

    // Set-up up to the agreement; NO when the user declined it. Then start() runs the update
    // check and the first scan once the event loop runs.
    bool awakeFromNib();
    void start();

    void BnClick_Reviews() {}
    void BnClick_About();
    void BnClick_MenuItem_About();
    void BnClick_Settings();
    void BnClick_ShowUDTip();
    void BnClick_MySiteUpdateURL();
    void BnClick_LargeSzie();
    // The page of the leftovers of removed applications ("Step_OR").
    void BnClick_Orphans();
    OrphansView* orphansView() const { return orphans_view_; }
    // The Trash watch's agent, while it runs (the Settings check box starts and stops it).
    const TrashWatch& trashWatch() const { return *trash_watch_; }
    // An application bundle arrived in the user's Trash: its leftovers are offered, when it
    // left any.
    void offer_trashed(const std::string& bundle);
    void BnClick_RunAnalysis();
    void BnClick_Step2BackToRunAnalysis();
    void BnClick_RemovalApp();
    void alertDidEnd_RemoveSeledInstalledApp(int returnCode);
    void mpr_fun_Notification_InstalledAppSeledRemove();
    void BnClick_StepUSBackToAnalysis();
    void PelmWillTerminate() {}
    // The History window, from the menu: the removals recorded, and Put Back.
    void BnClick_MenuItem_History();
    HistoryWindow* historyWindow() const { return history_window_.get(); }

    std::unique_ptr<Ui::Form_Pelm_Controller> ui;
    InstalledAppsModel* model() const { return model_; }
    // While the malware list's download runs on the global queue.
    bool malwareListFetching() const { return malware_task_.running(); }
    // While a list action's full scan is read off the main thread or waits for its turn; the
    // list shows empty meanwhile, and fills when the last one asked for is taken over.
    bool listScanRunning() const { return scans_.pending(); }
    bool detailShown() const;
    const AppRecord& selectedRecord() const { return mpr_class_InstalledAppInfo_Seled; }
    AnalysisFilesModel* analysisModel() const { return analysis_model_; }
    // Step 2's second table: what the removal would take beyond the bundle (path, size, reason).
    LeftoversModel* leftoversModel() const { return leftovers_model_; }
    // The leftovers of step 2 the user unticked: the removal keeps them.
    std::vector<std::string> untickedLeftovers() const;
    // What the last analysis's removal would run as root, once step 2 shows it.
    const std::optional<RemovalPlan>& analysedPlan() const { return analysed_plan_; }
    // The page background by resource name, and the page shown ("Step_1", "Step_2", "Step_US",
    // "Step_UF"); the uninstall driver opens the success or the failure page with them.
    void set_background(const char* name);
    void show_step(const char* page);

    std::unique_ptr<Form_Pelm_About_Controller> mpr_WC_About;
    std::unique_ptr<Form_Pelm_ShowAnalysis_Controller> mpr_WC_ShowAnalysis;
    std::unique_ptr<Form_Pelm_ShowScan_Controller> mpr_WC_ShowScan;
    std::unique_ptr<Form_Pelm_ShowDelete_Controller> mpr_WC_ShowDelete;
    std::unique_ptr<Form_Pelm_ShowUDTip_Controller> mpr_WC_ShowUDTip;
    std::unique_ptr<Form_Pelm_UntrustedAppsTip_Controller> mpr_WC_UntrustedAppsTip;
    std::unique_ptr<Form_Pelm_ShowRSATip_Controller> mpr_WC_ShowRSATip;
    std::unique_ptr<Form_Pelm_LoadEULA_Controller> mpr_WC_LoadEULA;

    // The start's check of the Removal Engine dialog has answered (and opened it if needed).
    bool removalEngineChecked() const {
        return engine_check_started_ && !engine_check_task_.running();
    }
    // The report of the last removal, once it has ended (main thread).
    const std::optional<RemovalReport>& lastRemoval() const { return last_removal_; }

protected:
    std::string list_search_text() const override;
    void list_show_search_alert() override;
    void list_set_apple_switch(bool isOn) override;
    void list_show_detail(const AppRecord& record) override;
    void list_hide_detail() override;
    void list_scroll_to_top() override;
    // The malware list is fetched on the global queue; the list shows meanwhile.
    void malware_list_wanted() override;
    // The bundles are read on the global queue; the main queue takes the finished result over.
    void list_full_scan(bool isAppleOnly, const std::string& Str_SearchAppName,
                        bool scrollToTop) override;

    // The analysis window and step 2, on the main thread.
    void setStageTip(const std::string& text) override;
    void setAppDirsFiles(const std::string& text) override;
    void reloadTable() override;
    void showResults(const AnalysisResults& results) override;

private:
    void wire_buttons();
    void search();
    // The list's state on screen: the card, the mode in force, the hint and the empty list's text.
    void show_state();
    void show_card_figures(const AppRecord& record);
    // Step 2's Complete Uninstall, offered only when the path guard lets the removal start.
    void show_removable(const AppRecord& record);
    void build_menu();
    void show_alert(const std::string& text, const std::string& info);
    void after_list_change();
    void tip_untrusted_apps();
    void tip_untrusted_apps_on_the_list();
    // The marks name an application the user has not been told of yet.
    bool untrusted_news() const;
    // The names the untrusted tip has shown, and its retry while something else is in front.
    std::set<std::string> untrusted_told_;
    QTimer* untrusted_retry_ = nullptr;
    // One full scan asked for by a list action.
    using ListScan = ScanRequest;
    void request_scan(ListScan scan);
    void read_scan(ListScan scan);
    void take_over_scan(ListScan scan, std::shared_ptr<ScanResult> result);
    // Empties the list without freeing its records on the main thread.
    void release_list();
    // The list and the name map are read by a task while a modal step runs: no takeover then.
    bool list_in_use() const;
    // The untrusted marks of the last scan, judged on the global queue.
    void judge_untrusted_later();
    // One scan is read at a time; the latest request made meanwhile is read next.
    ScanRunner scans_{[this](ScanRequest scan) { read_scan(std::move(scan)); }};
    // Counts the scans taken over, so a late answer knows whether it still fits the list.
    std::uint64_t scans_taken_ = 0;
    bool first_list_pending_ = true;
    // From the Large size click until its final listing.
    BackgroundTask size_task_;
    std::function<void()> next_scan_prepare_;
    // The loaded malware list, shared with the scans that test names against it.
    std::shared_ptr<const std::vector<std::string>> malware_for_scans_;
    // The malware list's download, then the test of the last scan's names against it.
    BackgroundTask malware_task_;
    void judge_malware_list(const std::shared_ptr<const std::vector<std::string>>& list);
    // After the first list: the Removal Engine dialog opens by itself when a prerequisite is
    // missing. Its check may block, so it is asked off the main thread.
    void tip_removal_engine();
    // The completion of a removal, on the main thread: the result page, then the list.
    void show_removal_result(const RemovalReport& report);
    void resizeEvent(QResizeEvent* event) override;
    // An application dragged from a file manager onto the window: found in the list, selected
    // and analysed; anything else dropped is said to be no application and changes nothing.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void take_drop(const std::optional<std::string>& bundle, const std::string& text,
                   const std::string& info);
    // Selects the listed application at that path and analyses it; false when none is listed.
    bool analyse_listed(const std::string& bundle);
    // The bundle dropped while the search for it is read.
    std::optional<std::string> dropped_pending_;
    // Tab and Shift+Tab go round every control the page shows, and round again.
    bool focusNextPrevChild(bool next) override;

    InstalledAppsModel* model_ = nullptr;
    // The search the list shows, empty after a refresh.
    QString shown_search_;
    // A model sync is queued and has not run yet (main thread only).
    bool sync_pending_ = false;
    AnalysisFilesModel* analysis_model_ = nullptr;
    LeftoversModel* leftovers_model_ = nullptr;
    // Fills step 2's leftovers table, sized off the main thread, when it belongs to the record
    // analysed.
    void show_leftovers(const AppRecord& record, SizedLeftovers found);
    // The count and size of what will go, as the check boxes stand.
    void show_leftovers_total();
    // Step 2's list of what would run as root, from the driver's own plan, when it belongs to the
    // record analysed; the confirmation reads it too.
    void show_instructions(const AppRecord& record, RemovalPlan plan);
    // The main queue as the analysis sees it, and the one pipeline of this window.
    std::unique_ptr<cv::MainQueue> analysis_queue_;
    std::unique_ptr<AnalysisPipeline> mpr_analysis;
    // The analysis: the window waits for it before it goes.
    BackgroundTask analysis_task_;
    // Run Analysis clicked while the list was being read: the analysis needs the record the
    // list holds for the selection, so it starts once the list is taken over.
    bool analysis_after_scan_ = false;
    // The record the last analysis ran on, what it measured of it, and what its removal would
    // run as root (set a little after step 2 shows).
    AppRecord analysed_record_;
    std::optional<AnalysedFigures> analysed_figures_;
    std::optional<RemovalPlan> analysed_plan_;
    // Complete Uninstall clicked before that plan was there: the confirmation must say what runs
    // as root, so it opens once the plan is shown.
    bool removal_after_plan_ = false;
    // The removal: the window waits for it before it goes.
    BackgroundTask removal_task_;
    // The check that decides whether the Removal Engine dialog opens by itself.
    BackgroundTask engine_check_task_;
    bool engine_check_started_ = false;
    std::optional<RemovalReport> last_removal_;
    std::unique_ptr<HistoryWindow> history_window_;
    OrphansView* orphans_view_ = nullptr;
    void make_orphans_view();
    std::unique_ptr<TrashWatch> trash_watch_;
    // Starts or stops the agent as the user wants it.
    void apply_trash_watch(bool wanted);
    // The Settings check box of the Trash watch, in the Removal Engine dialog Settings opens.
    void add_trash_watch_setting();
    void show_trashed_offer();
};

} // namespace cv::ui
