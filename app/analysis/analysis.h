// The analysis of the selected application: walk its bundle into the file table and the plan
// file, fetch its removal instructions, rate its difficulty, hand the results to the window.
// It runs without a window: whatever shows it implements AnalysisView and MainQueue.
#pragma once

#include "app/analysis/analysis_rows.h"
#include "app/analysis/lib_funs_UD.h"
#include "app/inventory/lib_TargetInstalledAppInfo.h"
#include "app/removal/plan_place.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace cv {

// The main thread's queue. A window runs the work on its event loop; async work runs in the
// order submitted, and sync work has run when the call returns.
class MainQueue {
public:
    virtual ~MainQueue() = default;
    virtual void async(std::function<void()> work) = 0;
    virtual void sync(std::function<void()> work) = 0;
};

// Runs the work at once on the calling thread, one piece at a time (command line, tests).
class InlineMainQueue : public MainQueue {
public:
    void async(std::function<void()> work) override;
    void sync(std::function<void()> work) override;

private:
    std::recursive_mutex mutex_;
};

struct AnalysisResults {
    Image icon;             // the large icon if the record has one, else its icon
    std::string name;       // the application's name
    std::string summary;    // "Folders: %ld   Files: %ld   Size: %@" filled in
    std::string difficulty; // "Uninstall Difficulty: %@" with the word
    const char* word = "";  // "Easy", "Normal", "Hard" or "Difficult"
    UDColor color;          // of the difficulty text
    unsigned rank = 0;
    std::string reason; // why the rank gave its word (lib_funs_UD::reason_for_rank)
    std::uint64_t folders = 0;
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    std::string plan_file;  // where the removal plan was written; empty: none was
    std::string plan_error; // set: the plan the bundle needs could not be written, and why
};

// What the analysis window and the second step show. Called on the main queue only.
class AnalysisView {
public:
    virtual ~AnalysisView() = default;
    virtual void setStageTip(const std::string& text) = 0;     // the stage line
    virtual void setAppDirsFiles(const std::string& text) = 0; // the count line
    virtual void reloadTable() = 0;
    // Fill step 2, close the analysis window (ending its modal run), select "Step_2".
    virtual void showResults(const AnalysisResults& results) = 0;
};

class AnalysisPipeline {
public:
    // contents_path: the application's own Contents folder, where the plan and instruction files
    // go while its user may write there (else, for the installed application, into the user's
    // plan folder: app/removal/plan_place.h); home: the user's home folder; walk_threads:
    // threads sharing the bundle walk.
    AnalysisPipeline(AnalysisView& view, MainQueue& main_queue, std::string contents_path,
                     std::string home, unsigned walk_threads = 1);

    // The texts the window sets before it runs the analysis window modally.
    static const std::string& first_stage_tip();

    // The background task of Run Analysis: the pause, then the analysis. The list and the
    // record must outlive it; only one runs at a time. Keep the future: its destructor waits for
    // the analysis, which on the main thread would never end (the analysis waits for it).
    [[nodiscard]] std::future<void>
    submit(AppRecord selected, std::vector<AppRecord>& list, std::size_t index,
           std::chrono::milliseconds pause = std::chrono::milliseconds(2000));

    // Asked on the analysis's threads before each file and between the stages; true ends the
    // analysis there.
    using Stopped = std::function<bool()>;

    // The analysis itself, on the calling (background) thread. Answers false when stopped()
    // ended it: then no results were shown, the record was not written, the table is empty and
    // no plan or instruction file is left in the Contents folder.
    bool mpr_pro_GCD_RunAnalysis(const AppRecord& selected, std::vector<AppRecord>& list,
                                 std::size_t index, const Stopped& stopped = {});

    // First stage: rows, counts and the plan file, written into the plan folder of the running
    // analysis (the Contents folder when called alone). Answers false, with the rows untouched
    // and no plan written, when stopped() ended the walk.
    bool mpr_pro_GCD_RunAnalysis_ScanInstalledAppDirs(
        const std::string& path, const std::string& Str_AppName, const std::string& Str_Publisher,
        AnalysisRows& marray_Dirs, std::uint64_t& Num_Dirs, std::uint64_t& Num_Files,
        std::uint64_t& Num_Size, const Stopped& stopped = {});

    // The table's data source (main thread).
    std::size_t numberOfRowsInTableView() const { return mpr_marray_InstalledAppFiles.size(); }
    std::string tableView_objectValueForTableColumn(const std::string& column,
                                                    std::size_t row) const;

    // The rows of the last analysis, in scan order.
    AnalysisRows mpr_marray_InstalledAppFiles;

    // The folder the last analysis wrote its plan and instruction files into; empty when none
    // could take them.
    const std::string& plan_folder() const { return plan_folder_; }

    // From now on the plan and instruction files are built in memory (planned()) and nothing is
    // written or discarded in the folders the helper reads: what a dry run analyses with.
    void keep_plan_in_memory() { in_memory_ = true; }
    const PlannedFiles& planned() const { return planned_; }

private:
    void post_count_update();
    // Removes whatever stands under the plan and instruction files' names.
    void discard_plan_files() const;

    AnalysisView& view_;
    MainQueue& main_queue_;
    std::string contents_path_;
    std::string home_;
    unsigned walk_threads_;
    std::string plan_folder_;
    std::string plan_file_;  // written by the first stage
    std::string plan_error_; // why the first stage wrote no plan the bundle needs
    bool in_memory_ = false;
    PlannedFiles planned_;
    AnalysisCounts counts_;
    std::atomic<bool> count_update_pending_{false};
};

} // namespace cv
