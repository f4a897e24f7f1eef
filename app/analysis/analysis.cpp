#include "app/analysis/analysis.h"

#include "app/lib_funs_util.h"
#include "app/lib_gValue.h"
#include "app/online/RUC_gValue.h"
#include "app/removal/plan_place.h"
#include "app/removal/removal_database.h"
#include "platform/fs/fs.h"
#include "shared/plan/plan_files.h"

#include <system_error>
#include <thread>

namespace cv {

// The mutex is recursive because work may itself call async or sync on this queue; with a plain
// mutex that nested call would deadlock.
void InlineMainQueue::async(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    work();
}

void InlineMainQueue::sync(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    work();
}

AnalysisPipeline::AnalysisPipeline(AnalysisView& view, MainQueue& main_queue,
                                   std::string contents_path, std::string home,
                                   unsigned walk_threads)
    : view_(view), main_queue_(main_queue), contents_path_(std::move(contents_path)),
      home_(std::move(home)), walk_threads_(walk_threads == 0 ? 1 : walk_threads),
      plan_folder_(contents_path_) {}

const std::string& AnalysisPipeline::first_stage_tip() {
    static const std::string value = "Analyzing at the first stage...";
    return value;
}

std::future<void> AnalysisPipeline::submit(AppRecord selected, std::vector<AppRecord>& list,
                                           std::size_t index, std::chrono::milliseconds pause) {
    // launch::async forces a separate thread; a deferred task would run only when the future is
    // waited on. The record is moved into the task, but the list and this object are held by
    // reference. No stop callback is passed, so an analysis started here runs to its end.
    return std::async(std::launch::async,
                      [this, selected = std::move(selected), &list, index, pause] {
                          std::this_thread::sleep_for(pause);
                          (void)mpr_pro_GCD_RunAnalysis(selected, list, index);
                      });
}

void AnalysisPipeline::discard_plan_files() const {
    // Whatever stands under those names goes, a folder too (links are removed, not followed),
    // in every folder the helper could take them from.
    for (const std::string& folder : plan_places(contents_path_, home_)) {
        for (const char* name : plan::kAllFiles) {
            (void)fs::remove_all(plan::file_path(folder, name));
        }
    }
}

bool AnalysisPipeline::mpr_pro_GCD_RunAnalysis(const AppRecord& selected,
                                               std::vector<AppRecord>& list, std::size_t index,
                                               const Stopped& stopped) {
    if (!selected) {
        return false;
    }
    const auto asked = [&] { return stopped && stopped(); };
    main_queue_.sync([&] {
        mpr_marray_InstalledAppFiles.clear();
        view_.reloadTable();
    });

    // Files an earlier analysis left belong to another application: a removal and the rating
    // must only ever see what this analysis writes.
    planned_ = PlannedFiles{};
    if (in_memory_) {
        plan_folder_.clear();
        plan_error_.clear();
        planned_.unwritable = plan_place_refusal(contents_path_, home_);
    } else {
        discard_plan_files();
        const PlanPlace place = plan_place_for_writing(contents_path_, home_);
        plan_folder_ = place.folder;
        plan_error_ = place.error;
    }
    plan_file_.clear();
    // A stopped analysis leaves nothing half done: no rows, no files, the record untouched.
    const auto stop = [&] {
        planned_ = PlannedFiles{};
        if (!in_memory_) {
            discard_plan_files();
        }
        main_queue_.sync([&] {
            mpr_marray_InstalledAppFiles.clear();
            view_.reloadTable();
        });
        return false;
    };

    const std::string path = selected->mpu_str_InstallPath();
    const std::string name = selected->mpu_str_Name();
    const std::string publisher = selected->mpu_str_Publisher();
    std::uint64_t folders = 0;
    std::uint64_t files = 0;
    std::uint64_t total = 0;
    AnalysisRows rows;
    if (!mpr_pro_GCD_RunAnalysis_ScanInstalledAppDirs(path, name, publisher, rows, folders, files,
                                                      total, stopped) ||
        asked()) {
        return stop();
    }
    main_queue_.sync([&] {
        mpr_marray_InstalledAppFiles = std::move(rows);
        view_.reloadTable();
    });

    main_queue_.async([this] {
        view_.setStageTip("Analyzing at the second stage...");
        view_.setAppDirsFiles("The removal database is being loaded...");
    });
    // Instructions without a plan beside them would never run: nothing to fetch them into.
    if (in_memory_) {
        RemovalDatabaseClient database(plan_folder_, home_, stopped);
        database.keep_in_memory(&planned_.files);
        database.fun_RunDatabaseStage(*selected);
    } else if (!plan_folder_.empty()) {
        RemovalDatabaseClient(plan_folder_, home_, stopped).fun_RunDatabaseStage(*selected);
    }
    if (asked()) {
        return stop();
    }

    main_queue_.async([this] { view_.setStageTip("Analyzing at the third stage..."); });
    const std::string& rated_in = plan_folder_.empty() ? contents_path_ : plan_folder_;
    const unsigned rank = lib_funs_UD(rated_in, home_).fun_UD_GetRank(path, name, publisher);
    const bool has_instructions =
        fs::exists_no_follow(plan::file_path(rated_in, plan::kRemovalCmlFile));
    if (asked()) {
        return stop();
    }

    // The record learns its figures only once nothing can stop the analysis any more, so a
    // stopped one never leaves a part of them on it.
    if (index < list.size() && list[index]) {
        lib_TargetInstalledAppInfo& listed = *list[index];
        listed.setMpu_str_Size(lib_funs_util::fun_File_SizeToStr(total));
        listed.setMpu_str_DirCount(std::to_string(folders));
        listed.setMpu_str_FileCount(std::to_string(files));
    }

    AnalysisResults results;
    results.icon = selected->mpu_image_LargeIcons();
    if (!results.icon) {
        results.icon = selected->mpu_image_Icons();
    }
    results.name = name;
    results.summary = lib_gValue::fill(
        lib_gValue::SELED_APP_ANALYSE_DIRSFILES(),
        {std::to_string(folders), std::to_string(files), lib_funs_util::fun_File_SizeToStr(total)});
    results.word = lib_funs_UD::word_for_rank(rank);
    results.difficulty = lib_gValue::fill(lib_gValue::SELED_APP_ANALYSE_UD(), {results.word});
    results.color = lib_funs_UD::color_for_rank(rank);
    results.rank = rank;
    results.reason = lib_funs_UD::reason_for_rank(rank, has_instructions);
    results.folders = folders;
    results.files = files;
    results.bytes = total;
    results.plan_file = plan_file_;
    results.plan_error = plan_error_;
    main_queue_.sync([&] { view_.showResults(results); });
    return true;
}

// Called from the walk's worker threads at the same time, so the atomic exchange decides which one
// of them posts.
void AnalysisPipeline::post_count_update() {
    // Coalesced: a new update goes out only once the last one has been shown; it reads the
    // counts as they stand when it runs, so the line still advances and ends exact.
    if (count_update_pending_.exchange(true)) {
        return;
    }
    main_queue_.async([this] {
        // Cleared before the counts are read: a change arriving after the read can then post
        // another update. Clearing it afterwards could lose that change. If 40 files were counted
        // at posting and 90 when this runs, the line shows 90.
        count_update_pending_.store(false);
        view_.setAppDirsFiles(lib_gValue::fill(
            lib_gValue::ANALYSIS_APP_DIRSFILES(),
            {std::to_string(counts_.folders.load()), std::to_string(counts_.files.load())}));
    });
}

bool AnalysisPipeline::mpr_pro_GCD_RunAnalysis_ScanInstalledAppDirs(
    const std::string& path, const std::string& Str_AppName, const std::string& Str_Publisher,
    AnalysisRows& marray_Dirs, std::uint64_t& Num_Dirs, std::uint64_t& Num_Files,
    std::uint64_t& Num_Size, const Stopped& stopped) {
    counts_.folders = 0;
    counts_.files = 0;
    counts_.bytes = 0;
    if (!AnalysisWalk::run(
            path, marray_Dirs, counts_, walk_threads_, [this] { post_count_update(); }, stopped)) {
        return false;
    }
    // The last word on the count line is the exact count.
    count_update_pending_.store(false);
    post_count_update();

    Num_Dirs = counts_.folders.load();
    Num_Files = counts_.files.load();
    Num_Size = counts_.bytes.load();
    if (Num_Size == 0) {
        plan_error_.clear(); // nothing to remove, so no plan is needed
        planned_.unwritable.clear();
        return true;
    }
    plan::Plan plan;
    plan.AppName = Str_AppName;
    plan.Publisher = Str_Publisher;
    plan.FilePath = path;
    plan.CurrentUserHomeDirPath = home_;
    if (in_memory_) {
        planned_.plan = std::move(plan);
        return true;
    }
    if (plan_folder_.empty()) {
        return true; // plan_error_ says why
    }
    const std::string file =
        plan::file_path(plan_folder_, lib_gValue::SELED_APP_FOLDERSANDFILES_SAVETOFILE());
    // Without its plan, every removal of this application would be refused later, unexplained.
    if (const Status written = plan::write_plan(file, plan); !written) {
        plan_error_ = "Clearvane could not write the removal plan of " + Str_AppName + " (" +
                      written.error().message + "), so it cannot be removed yet.";
        return true;
    }
    plan_file_ = file;
    return true;
}

std::string AnalysisPipeline::tableView_objectValueForTableColumn(const std::string& column,
                                                                  std::size_t row) const {
    // A row number can be stale when the rows were cleared after the table asked for their number;
    // it gets an empty text.
    if (row >= mpr_marray_InstalledAppFiles.size()) {
        return {};
    }
    return mpr_marray_InstalledAppFiles.valueForKey(row, column);
}

} // namespace cv
