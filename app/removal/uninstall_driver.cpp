#include "app/removal/uninstall_driver.h"

#include "app/inventory/main_controller.h"
#include "app/lib_funs_util.h"
#include "app/lib_gValue.h"
#include "app/removal/exclusions.h"
#include "app/removal/history.h"
#include "app/removal/home_sweep.h"
#include "app/removal/leftover_sizes.h"
#include "app/removal/plan_place.h"
#include "platform/fs/fs.h"
#include "platform/process/process.h"
#include "platform/text/text.h"
#include "shared/guarded_removal.h"
#include "shared/install_path_guard.h"
#include "shared/installed_apps.h"
#include "shared/keep_rules.h"
#include "shared/leftover_match.h"
#include "shared/lib_funs_AppExtendDelete.h"
#include "shared/package_receipts.h"
#include "shared/plan/plan_files.h"
#include "shared/running_copies.h"
#include "shared/safety.h"

#include <algorithm>
#include <map>
#include <set>
#include <thread>

namespace cv {
namespace {

// Calls the observer on the calling thread and waits for it, so a slow observer delays the
// removal. An empty observer, the default of run(), is skipped, because calling an empty
// std::function throws.
void tell(const UninstallDriver::Observer& observer, RemovalEvent::Kind kind, std::string text) {
    if (observer) {
        observer(RemovalEvent{kind, std::move(text)});
    }
}

std::string quoted(const std::string& s) {
    return "\u201c" + s + "\u201d";
}

// What the stop step stops: the user's own processes inside the bundle, never a copy elsewhere
// that carries the same name.
std::vector<process::RunningApplication> candidates(const std::string& path) {
    return running_copies(path, process::current_user());
}

std::string process_line(const process::RunningApplication& app) {
    return app.executable + " (pid " + std::to_string(app.pid) + ")";
}

// Process ids are reused, so the pid alone could find a newcomer; the start time must agree as
// well. Each call takes a new process list, which is what lets run() see the effect of its stops.
bool still_running(const process::RunningApplication& app) {
    for (const process::RunningApplication& now : process::running_applications()) {
        if (now.pid == app.pid && now.start_time == app.start_time) {
            return true;
        }
    }
    return false;
}

std::string figures_text(const AnalysedFigures& f) {
    return lib_gValue::fill(lib_gValue::SELED_APP_REMOVESUCCESS_TIP_INFO(),
                            {std::to_string(f.folders), std::to_string(f.files),
                             lib_funs_util::fun_File_SizeToStr(f.bytes)});
}

// What each user's own sweep would take in their home, found in their rights; what root's own
// listing holds as well (the system's folders) is left to root's part of the report.
std::vector<SweepFindings> find_in_homes(std::vector<HomeSweep>& homes, const std::string& path,
                                         const std::string& name, const std::string& publisher,
                                         const SweepFindings& roots,
                                         std::vector<HomeReport>& reports,
                                         const std::vector<std::string>& kept) {
    std::set<std::string> root_paths;
    for (const SweepFinding& f : roots) {
        root_paths.insert(f.path);
    }
    std::vector<SweepFindings> out;
    for (HomeSweep& home : homes) {
        HomeReport report{home.account().name, home.account().home, {}, {}, {}, {}};
        SweepFindings mine;
        if (auto found = home.find(path, name, publisher, kept)) {
            for (SweepFinding& f : *found) {
                if (!root_paths.count(f.path)) {
                    mine.push_back(std::move(f));
                }
            }
        } else {
            report.reason = "The leftovers in " + quoted(report.home) +
                            " could not be looked for in the rights of " + report.user + " (" +
                            found.error().message + ").";
        }
        reports.push_back(std::move(report));
        out.push_back(std::move(mine));
    }
    return out;
}

// item is folder or lies inside it.
bool inside(const std::string& item, const std::string& folder) {
    return item == folder ||
           (item.size() > folder.size() && item.starts_with(folder) && item[folder.size()] == '/');
}

// Where an item gone from its place is now: the user's Trash when the user's own sweep moved it
// (or a folder holding it) there, mine, and its entry is there now; root's when the helper says
// it found it there; otherwise in neither.
ItemWent where_it_went(const std::string& item, const std::vector<TrashMove>& mine,
                       const helper::DeleteReply& helper) {
    ItemWent went{item, ItemWent::To::Deleted, {}};
    for (const TrashMove& move : mine) {
        if (inside(item, move.path)) {
            const std::string entry = move.entry + item.substr(move.path.size());
            if (fs::exists_no_follow(entry)) {
                went.to = ItemWent::To::UserTrash;
                went.entry = entry;
                return went;
            }
        }
    }
    const std::string shown = text::printable(item);
    for (const helper::DeleteReply::InRootTrash& root : helper.in_root_trash) {
        if (inside(shown, root.path)) {
            went.to = ItemWent::To::RootTrash;
            went.entry = root.entry + shown.substr(root.path.size());
            return went;
        }
    }
    if (!helper.in_root_trash_whole) {
        went.to = ItemWent::To::Unknown;
    }
    return went;
}

std::string went_words(const ItemWent& went) {
    const std::string size =
        went.size ? lib_funs_util::fun_File_SizeToStr(*went.size) : std::string();
    const std::string sized = size.empty() ? "" : " (" + size + ")";
    const std::string now = " (" + (size.empty() ? "" : size + ", ") + "now " + went.entry + ")";
    switch (went.to) {
    case ItemWent::To::UserTrash:
        return "In your Trash: " + went.path + now;
    case ItemWent::To::RootTrash:
        return "In root's Trash: " + went.path + now;
    case ItemWent::To::Deleted:
        return "Deleted: " + went.path + sized;
    case ItemWent::To::Unknown:
        return "Gone, not into your Trash: " + went.path + " (" +
               (size.empty() ? "" : size + "; ") +
               "the Removal Engine did not list all it put in root's Trash)";
    }
    return "Deleted: " + went.path + sized;
}

std::string count_of(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// What went, counted from the look at the disk: the application (when it went) and each
// leftover, with what they held together.
std::string taken_words(const RemovalReport& report) {
    if (report.went.empty()) {
        return {};
    }
    std::uint64_t bytes = 0;
    std::size_t leftovers = 0;
    bool unmeasured = false;
    for (const ItemWent& went : report.went) {
        leftovers += went.path == report.install_path ? 0u : 1u;
        bytes += went.size.value_or(0);
        unmeasured = unmeasured || !went.size;
    }
    std::string what;
    if (report.bundle_gone) {
        what = "the application";
        if (leftovers > 0) {
            what += " and " + count_of(leftovers, "leftover", "leftovers");
        }
    } else {
        what = count_of(leftovers, "leftover", "leftovers");
    }
    std::string text = "Taken: " + what + ", " + lib_funs_util::fun_File_SizeToStr(bytes) + " (" +
                       std::to_string(bytes) + " bytes) in all" +
                       (unmeasured ? ", not counting what could not be measured" : "") + ".";
    if (report.outcome == RemovalOutcome::Removed) {
        return text;
    }
    std::vector<std::string> stayed;
    if (!report.remaining.empty()) {
        stayed.push_back(count_of(report.remaining.size(), "item is", "items are") +
                         " still present");
    }
    if (!report.kept.empty()) {
        stayed.push_back(count_of(report.kept.size(), "item was", "items were") +
                         " kept on purpose");
    }
    if (report.helper_asked && !report.helper.notes.empty()) {
        stayed.push_back(count_of(report.helper.notes.size(), "part", "parts") +
                         " of the removal did not run");
    }
    std::string partly = "Removed partly. " + text;
    for (std::size_t i = 0; i < stayed.size(); ++i) {
        partly += (i == 0 ? " " : i + 1 == stayed.size() ? " and " : ", ") + stayed[i];
    }
    return partly + (stayed.empty() ? "" : "; each is named below, with why.");
}

constexpr const char* kToTheDialog =
    "Open the Removal Engine dialog with the Settings button at the top of the window, install "
    "the Removal Engine there, then remove the application again.";

const char* to_install(const UninstallDriver::Options& options) {
    return options.install_step != nullptr ? options.install_step : kToTheDialog;
}

} // namespace

UninstallDriver::UninstallDriver(std::string contents_path, std::string home)
    : UninstallDriver(std::move(contents_path), std::move(home), Options{}) {}

UninstallDriver::UninstallDriver(std::string contents_path, std::string home, Options options)
    : contents_path_(std::move(contents_path)), home_(std::move(home)), options_(options) {}

PathVerdict
UninstallDriver::mpr_fun_IsCanSafeDeletePath_InstalledAppSeledRemove(const std::string& path) {
    PathVerdict verdict;
    // The folder rules read names only; "/Applications/../x" would pass them.
    if (!is_plain_absolute_path(path)) {
        verdict.reason = quoted(path) + " is not a plain absolute path, so Clearvane does not "
                                        "remove it.";
        return verdict;
    }
    // A Mac's file systems hold no such name, and neither can the removal plan, which is text:
    // the Removal Engine would look for another path.
    if (!text::is_valid_utf8(path)) {
        verdict.reason = quoted(path) + " is named with bytes that are not UTF-8 text, so no "
                                        "removal plan can name it and Clearvane does not remove "
                                        "it. Rename it, then remove it again.";
        return verdict;
    }
    // Apple's own applications sit in /System/Applications, which the folder rules below would
    // let pass; macOS protects them and the helper refuses them, so nothing may start for one.
    if (const auto tree = operating_system_tree(path)) {
        verdict.reason = quoted(path) + " is part of macOS: it lies in " +
                         quoted(std::string(*tree)) +
                         ", which macOS protects, and Clearvane does not remove the operating "
                         "system's own applications. Nothing was stopped or removed.";
        return verdict;
    }
    if (is_allowed_install_path(path)) {
        verdict.allowed = true;
        return verdict;
    }
    const std::vector<std::string> components = text::path_components(path);
    const std::string folder = components.size() >= 2 ? components[components.size() - 2] : "/";
    verdict.reason = "Clearvane removes only applications that are in an Applications folder "
                     "(or one folder inside it) or on the Desktop, and preference panes in a "
                     "PreferencePanes folder. " +
                     quoted(path) + " is in " + quoted(folder) +
                     ", so it was not removed; move it to the Applications folder first.";
    return verdict;
}

namespace {

// The checks before anything is touched: why the removal may not start, or nothing.
struct Refusal {
    RemovalOutcome outcome;
    std::string reason;
};

// What the user excluded in Settings is never removed; a list that cannot be read keeps nothing.
std::optional<Refusal> excluded_application(const std::string& name, const std::string& path,
                                            const std::string& identifier,
                                            const std::string& home) {
    const auto list = load_exclusions(home);
    if (!list) {
        return std::nullopt;
    }
    if (const auto why = keep::application_excluded(*list, home, path, identifier)) {
        return Refusal{RemovalOutcome::Refused,
                       quoted(name) + " is excluded in Settings (" + *why +
                           "), so Clearvane does not remove it. Nothing was stopped or removed."};
    }
    return std::nullopt;
}

std::optional<Refusal> refusal_of(const AppRecord& record, const std::string& contents_path,
                                  const std::string& home, const char* install_step,
                                  const PlannedFiles* planned) {
    const std::string name = record->mpu_str_Name();
    const std::string path = record->mpu_str_InstallPath();
    const std::string publisher = record->mpu_str_Publisher();
    const PathVerdict verdict =
        UninstallDriver::mpr_fun_IsCanSafeDeletePath_InstalledAppSeledRemove(path);
    if (!verdict.allowed) {
        return Refusal{RemovalOutcome::Refused, verdict.reason};
    }
    if (auto refused = excluded_application(name, path, publisher, home)) {
        return refused;
    }

    // The helper reads the plan only from the installed application, and acts on whatever plan
    // lies there: it must be this application's, from its analysis.
    if (contents_path != plan::kHelperContentsPath) {
        return Refusal{RemovalOutcome::NotAnalysed,
                       std::string("Clearvane runs from ") + quoted(contents_path) +
                           ", but its Removal Engine reads the removal plan only from " +
                           quoted(plan::kHelperContentsPath) +
                           ". Install Clearvane in the Applications folder and run it from "
                           "there."};
    }
    const auto plan =
        planned != nullptr
            ? planned->plan
            : plan::read_plan(plan::file_path(plan_place_for_reading(contents_path, home),
                                              plan::kFoldersFilesFile));
    if (!plan || plan->FilePath != path || plan->AppName != name || plan->Publisher != publisher ||
        plan->CurrentUserHomeDirPath != home) {
        return Refusal{RemovalOutcome::NotAnalysed,
                       "The removal plan of " + quoted(name) +
                           " is missing or belongs to another analysis. Run Analysis again, then "
                           "Complete Uninstall."};
    }

    const helper::Installed installed = helper::installed_state();
    if (installed.state == helper::InstallState::Missing) {
        return Refusal{RemovalOutcome::HelperMissing,
                       std::string("The Removal Engine is not installed: the parts of the "
                                   "removal that need administrator rights cannot run. "
                                   "Nothing was changed. ") +
                           install_step};
    }
    if (installed.state == helper::InstallState::Outdated) {
        return Refusal{RemovalOutcome::HelperOutdated,
                       "The installed Removal Engine (version " + installed.installed_version +
                           ") is not the one of this Clearvane (version " +
                           installed.application_version + "). Nothing was changed. " +
                           install_step};
    }

    if (const Status ours = helper::verify_installed(); !ours) {
        return Refusal{RemovalOutcome::HelperFailed,
                       "The installed Removal Engine cannot be trusted, so it was not asked (" +
                           ours.error().message + "). Nothing was changed. " + install_step};
    }
    return std::nullopt;
}

// One removal under way: its application, and what each step finds for the steps after it.
struct Removal {
    const AppRecord& record;
    const std::string& contents_path;
    const std::string& home;
    const UninstallDriver::Options& options;
    const UninstallDriver::Observer& observer;
    std::string name = record->mpu_str_Name();
    std::string path = record->mpu_str_InstallPath();
    std::string publisher = record->mpu_str_Publisher();

    SweepFindings before{};             // what the sweeps would take, judged before any step acts
    std::vector<SweepFindings> homes{}; // the same in each user's home, when root removes for them
    leftovers::Application identity{};  // the bundles inside, read while they are still there
    FamilyVerdict family{};
    // What the bundle and each leftover held as the removal began: once deleted, an item can no
    // longer be measured.
    std::map<std::string, std::uint64_t> sizes{};
    std::vector<TrashMove> trashed{}; // what the user's own sweep moved to the Trash
    std::vector<std::vector<TrashMove>> home_trashed{}; // what each home's sweep moved
    std::vector<std::string> keep_ignored{};            // kept paths that name no leftover found

    // Beside the plan, where the helper takes the instruction files from.
    std::string plan_folder() const { return plan_place_for_reading(contents_path, home); }
    void tell(RemovalEvent::Kind kind, std::string text) const {
        cv::tell(observer, kind, std::move(text));
    }
    // Where an item gone from its place went, with what it held as the removal began.
    ItemWent went(const std::string& item, const std::vector<TrashMove>& moves,
                  const helper::DeleteReply& helper) const {
        ItemWent out = where_it_went(item, moves, helper);
        if (const auto size = sizes.find(item); size != sizes.end()) {
            out.size = size->second;
        }
        return out;
    }
};

// Each step says what it would do, in the dry run's plan, and does it, in the real run's report;
// either answers false when the removal stops there.
using Planner = bool (*)(Removal&, RemovalPlan&);
using Doer = bool (*)(Removal&, RemovalReport&);

bool run_checks(Removal& r, RemovalReport& report) {
    if (auto refusal = refusal_of(r.record, r.contents_path, r.home, to_install(r.options),
                                  r.options.planned)) {
        report.outcome = refusal->outcome;
        report.reason = std::move(refusal->reason);
        return false;
    }
    return true;
}

bool plan_checks(Removal& r, RemovalPlan& out) {
    // The plan was built in memory; the removal itself must write it first, and stops without.
    if (r.options.planned != nullptr && !r.options.planned->unwritable.empty()) {
        out.needs.push_back(r.options.planned->unwritable);
    }
    RemovalReport checked;
    if (run_checks(r, checked)) {
        return true;
    }
    // Saying what would go asks nothing of the Removal Engine: an audit runs without it.
    if (checked.outcome == RemovalOutcome::HelperMissing ||
        checked.outcome == RemovalOutcome::HelperOutdated ||
        checked.outcome == RemovalOutcome::HelperFailed) {
        out.needs.push_back(std::move(checked.reason));
        return true;
    }
    out.refused = checked.outcome;
    out.reason = std::move(checked.reason);
    return false;
}

// A kept path that is no leftover of this removal, nor lies in one, keeps nothing.
std::vector<std::string> ignored_keeps(const Removal& r) {
    std::vector<std::string> out;
    for (const std::string& kept : r.options.keep) {
        bool named = false;
        const auto names = [&](const SweepFindings& found) {
            for (const SweepFinding& f : found) {
                named = named || keep::keeps(kept, f.path);
            }
        };
        names(r.before);
        for (const SweepFindings& mine : r.homes) {
            names(mine);
        }
        if (!named) {
            out.push_back(kept + ": not a leftover of this removal, so nothing was kept for it");
        }
    }
    return out;
}

// The items the user keeps, where root takes them from beside the plan; the keep file of an
// earlier removal, older than the plan, root ignores.
Status write_keep_file(const Removal& r) {
    std::vector<plan::KeptItem> items;
    for (const SweepFinding& f : r.before) {
        if (f.kept && (*f.kept == keep::kKeptByYou || *f.kept == keep::kExcludedInSettings)) {
            items.push_back({f.path, *f.kept});
        }
    }
    return plan::write_keep(plan::file_path(r.plan_folder(), plan::kKeepFile), items);
}

// What the sweeps would take, judged now, so that what survives can be named afterwards; and (for
// the real run) what the bundles inside the application are, while it is still there to read.
void find_leftovers(Removal& r, std::vector<HomeReport>& homes) {
    r.before = lib_funs_AppExtendDelete::fun_AppExtendDelete_Leftovers(r.path, r.name, r.publisher);
    if (r.options.homes) {
        r.homes = find_in_homes(*r.options.homes, r.path, r.name, r.publisher, r.before, homes,
                                r.options.keep);
    }
    r.keep_ignored = ignored_keeps(r);
}

bool plan_find(Removal& r, RemovalPlan& out) {
    std::vector<HomeReport> homes;
    find_leftovers(r, homes);
    for (const HomeReport& home : homes) {
        if (!home.reason.empty()) {
            out.reason += (out.reason.empty() ? "" : " ") + home.reason;
        }
    }
    out.keep_ignored = r.keep_ignored;
    return true;
}

bool run_find(Removal& r, RemovalReport& report) {
    const bool same_record = report.figures && report.figures->record == r.record;
    if (!same_record || report.figures->install_path != r.path) {
        report.figures.reset();
        report.figures_note = same_record ? "The application changed after its analysis, so the "
                                            "figures of that analysis are not shown."
                                          : "No analysis of this application was measured, so no "
                                            "figures are shown.";
    }
    find_leftovers(r, report.homes);
    report.keep_ignored = r.keep_ignored;
    r.identity =
        lib_funs_AppExtendDelete::fun_AppExtendDelete_Identity(r.path, r.name, r.publisher);
    r.sizes[r.path] = leftover_size(r.path);
    for (const SweepFinding& f : r.before) {
        r.sizes.emplace(f.path, leftover_size(f.path));
    }
    for (const SweepFindings& home : r.homes) {
        for (const SweepFinding& f : home) {
            r.sizes.emplace(f.path, leftover_size(f.path));
        }
    }
    return true;
}

bool plan_prepare(Removal&, RemovalPlan&) {
    return true;
}

bool run_prepare(Removal& r, RemovalReport&) {
    r.tell(RemovalEvent::Kind::Step, "Preparing the removal of " + r.name);
    std::this_thread::sleep_for(r.options.pause);
    return true;
}

// The last member of a family takes the family's instructions along. Whether it is the last is
// read from the disk now, never from a list, which a search, a filter or the size order may have
// narrowed: the family's shared files are another member's too.
bool plan_family(Removal& r, RemovalPlan& out) {
    r.family = UninstallDriver::family_of(r.record);
    out.family = r.family.family;
    out.family_last = r.family.last();
    return true;
}

bool run_family(Removal& r, RemovalReport& report) {
    r.family = UninstallDriver::family_of(r.record);
    if (r.family.family.empty()) {
        return true;
    }
    const FamilyVerdict& family = r.family;
    const std::string folder = r.plan_folder();
    const std::string all =
        plan::file_path(folder, lib_gValue::SELED_APP_REMOVALCML_ALL_SAVETOFILE());
    const std::string all_yes =
        plan::file_path(folder, lib_gValue::SELED_APP_REMOVALCML_ALLYES_SAVETOFILE());
    if (family.last()) {
        report.family_last = true;
        if (fs::exists_no_follow(all)) {
            report.family_instructions = fs::move_item(all, all_yes).ok();
        }
        r.tell(RemovalEvent::Kind::Family,
               "last " + family.family + " application: " +
                   (report.family_instructions ? "the family's removal instructions run too"
                                               : "no family instructions to run"));
    } else {
        r.tell(RemovalEvent::Kind::Family,
               std::to_string(family.others) + " other " + family.family +
                   " application(s) stay: the family's instructions are kept");
    }
    return true;
}

// By the bundle's folder alone: stopping by name would take another copy of the same name.
bool plan_stop(Removal& r, RemovalPlan& out) {
    out.stop = UninstallDriver::running_copies_of(r.path);
    return true;
}

bool run_stop(Removal& r, RemovalReport& report) {
    r.tell(RemovalEvent::Kind::Step, "Stopping the running copies of " + r.name);
    const std::vector<process::RunningApplication> running = candidates(r.path);
    lib_funs_util::fun_Process_killByDirPath(r.path);
    std::this_thread::sleep_for(r.options.pause);
    for (const process::RunningApplication& app : running) {
        if (!still_running(app)) {
            std::string line = process_line(app);
            r.tell(RemovalEvent::Kind::Stopped, line);
            report.stopped.push_back(std::move(line));
        }
    }
    return true;
}

// The helper goes first, while the bundle is still where the plan says: it moves the bundle to
// root's Trash itself, and reads what it needs from it before. What it runs as root: the
// application's instructions, the family's when the family step let them go along, the awk
// program.
bool plan_helper(Removal& r, RemovalPlan& out) {
    const std::string folder = r.plan_folder();
    const PlannedFiles* planned = r.options.planned;
    const auto in_memory = [&](const std::string& file) -> std::optional<std::string> {
        const auto it = planned->files.find(file);
        return it != planned->files.end() ? std::optional<std::string>(it->second) : std::nullopt;
    };
    const auto command_line = [&](const std::string& file) {
        return planned != nullptr ? in_memory(file)
                                  : plan::read_removal_cml(plan::file_path(folder, file));
    };
    if (const auto cml = command_line(lib_gValue::SELED_APP_REMOVALCML_SAVETOFILE())) {
        out.run.push_back(
            {lib_gValue::SELED_APP_REMOVALCML_SAVETOFILE(), "/bin/bash -c, as root", *cml});
    }
    if (r.family.last()) {
        if (const auto cml = command_line(lib_gValue::SELED_APP_REMOVALCML_ALL_SAVETOFILE())) {
            out.run.push_back({lib_gValue::SELED_APP_REMOVALCML_ALL_SAVETOFILE(),
                               "/bin/bash -c, as root (last " + r.family.family + " application)",
                               *cml});
        }
    }
    const std::string shell =
        plan::file_path(folder, lib_gValue::SELED_APP_REMOVALCML_SHELL_SAVETOFILE());
    std::optional<std::string> program;
    if (planned != nullptr) {
        program = in_memory(lib_gValue::SELED_APP_REMOVALCML_SHELL_SAVETOFILE());
    } else if (auto read = fs::read_small_file(shell, 1 << 20)) {
        program = std::move(*read);
    }
    if (program) {
        out.run.push_back(
            {lib_gValue::SELED_APP_REMOVALCML_SHELL_SAVETOFILE(), "awk -f, as root", *program});
    }
    return true;
}

bool run_helper(Removal& r, RemovalReport& report) {
    // Without its keep file root would take what the user keeps: nothing is asked then.
    if (const Status written = write_keep_file(r); !written) {
        report.outcome = RemovalOutcome::NotAnalysed;
        report.reason = "The items you keep could not be written beside the removal plan (" +
                        written.error().message +
                        "), so the Removal Engine was not asked and "
                        "nothing was removed.";
        return false;
    }
    r.tell(RemovalEvent::Kind::Step, "Asking the Removal Engine");
    report.helper_asked = true;
    report.helper = helper::request_delete_folders_files(r.options.helper_timeout);
    using Kind = helper::DeleteReply::Kind;
    switch (report.helper.kind) {
    case Kind::Success:
        r.tell(RemovalEvent::Kind::Helper, report.helper.status);
        break;
    case Kind::Failed:
    case Kind::Unknown:
        r.tell(RemovalEvent::Kind::Helper, report.helper.status);
        report.reason = "The Removal Engine refused the removal request (" +
                        quoted(report.helper.status) + ").";
        break;
    case Kind::Unreachable:
        r.tell(RemovalEvent::Kind::Helper, "not reached: " + report.helper.error);
        report.reason = "The Removal Engine could not be reached (" + report.helper.error + "). " +
                        to_install(r.options);
        break;
    case Kind::NoReply:
        r.tell(RemovalEvent::Kind::Helper, "no answer: " + report.helper.error);
        report.reason =
            "The Removal Engine did not answer the removal request (" + report.helper.error + ").";
        break;
    }
    // What the helper did not run is named on the result page, never folded into a success.
    for (const std::string& note : report.helper.notes) {
        r.tell(RemovalEvent::Kind::Helper, note);
    }
    return true;
}

// The packages whose receipts go with the removal, each once, in the order found.
std::vector<std::string> packages_in(const SweepFindings& found) {
    std::vector<std::string> ids;
    for (const SweepFinding& f : found) {
        if (!f.kept && f.reason.rule == receipts::kRulePackageReceipt &&
            std::find(ids.begin(), ids.end(), f.reason.key) == ids.end()) {
            ids.push_back(f.reason.key);
        }
    }
    return ids;
}

// What is left once the helper has done its part: the bundle deleted outright, the leftovers in
// the user's folders (or, for root, in each user's home) moved to the Trash.
bool plan_sweep(Removal& r, RemovalPlan& out) {
    out.remove.push_back(r.path);
    std::vector<const SweepFindings*> found = {&r.before};
    for (const SweepFindings& mine : r.homes) {
        found.push_back(&mine);
    }
    for (const SweepFindings* list : found) {
        for (const SweepFinding& f : *list) {
            if (f.path == r.path) {
                continue;
            }
            if (f.kept) {
                out.kept.push_back(f.path + ": " + *f.kept);
            } else {
                out.trash.push_back(f.path);
            }
        }
    }
    return true;
}

bool run_sweep(Removal& r, RemovalReport& report) {
    r.home_trashed.assign(report.homes.size(), {});
    if (report.helper.kind != helper::DeleteReply::Kind::Success) {
        return true;
    }
    if (r.options.homes) {
        // Root's own home was the helper's; each user's is swept in that user's rights.
        lib_funs_util::fun_File_DirRemove_Directly(r.path);
        for (std::size_t i = 0; i < r.options.homes->size(); ++i) {
            HomeReport& home = report.homes[i];
            if (!home.reason.empty()) {
                continue;
            }
            r.tell(RemovalEvent::Kind::Step,
                   "Removing what is left in " + home.home + ", in the rights of " + home.user);
            if (auto swept = (*r.options.homes)[i].sweep(); !swept) {
                home.reason = "The leftovers in " + quoted(home.home) +
                              " could not be removed in the rights of " + home.user + " (" +
                              swept.error().message + ").";
            } else {
                r.home_trashed[i] = std::move(*swept);
            }
        }
        return true;
    }
    r.tell(RemovalEvent::Kind::Step, "Removing what is left in your own folders");
    const TrashMoveLog log;
    lib_funs_util::fun_File_DirRemove_Directly(r.path);
    lib_funs_AppExtendDelete::fun_AppExtendDelete(r.path, r.name, r.publisher, std::nullopt, true,
                                                  r.identity);
    r.trashed = log.moves();
    return true;
}

bool plan_look(Removal& r, RemovalPlan& out) {
    out.forget = packages_in(r.before);
    return true;
}

// The disk decides what is reported, not what was asked for.
bool run_look(Removal& r, RemovalReport& report) {
    const std::string& path = r.path;
    report.bundle_gone = !fs::exists_no_follow(path);
    if (report.bundle_gone) {
        r.tell(RemovalEvent::Kind::Removed, path);
        report.went.push_back(r.went(path, r.trashed, report.helper));
    } else {
        r.tell(RemovalEvent::Kind::Remains, path);
        report.remaining.push_back(path);
    }
    for (const SweepFinding& f : r.before) {
        if (f.path == path) {
            continue;
        }
        if (f.kept) {
            // Left on purpose: it belongs as well to another copy that stays.
            r.tell(RemovalEvent::Kind::Remains, f.path + " (" + *f.kept + ")");
            report.kept.push_back(f.path + ": " + *f.kept);
            continue;
        }
        if (fs::exists_no_follow(f.path)) {
            r.tell(RemovalEvent::Kind::Remains, f.path);
            report.remaining.push_back(f.path);
        } else {
            r.tell(RemovalEvent::Kind::Removed, f.path);
            report.removed.push_back(f.path);
            report.went.push_back(r.went(f.path, r.trashed, report.helper));
        }
    }

    for (const std::string& id : packages_in(r.before)) {
        if (!fs::exists_no_follow(std::string(receipts::kReceiptsFolder) + "/" + id + ".plist")) {
            report.forgot.push_back(id);
        }
    }

    for (std::size_t i = 0; i < report.homes.size(); ++i) {
        HomeReport& home = report.homes[i];
        for (const SweepFinding& f : r.homes[i]) {
            if (f.kept) {
                r.tell(RemovalEvent::Kind::Remains, f.path + " (" + *f.kept + ")");
                home.kept.push_back(f.path + ": " + *f.kept);
            } else if (fs::exists_no_follow(f.path)) {
                r.tell(RemovalEvent::Kind::Remains, f.path);
                home.remaining.push_back(f.path);
            } else {
                r.tell(RemovalEvent::Kind::Removed, f.path);
                home.removed.push_back(f.path);
                report.went.push_back(r.went(f.path, r.home_trashed[i], report.helper));
            }
        }
        std::string line = home.user + " (" + home.home +
                           "): " + std::to_string(home.removed.size()) + " removed, " +
                           std::to_string(home.remaining.size()) + " still present";
        if (!home.reason.empty()) {
            line += "; " + home.reason;
        }
        r.tell(RemovalEvent::Kind::Home, line);
    }
    return true;
}

// The removal's steps in the order they run; the dry run walks the same list.
struct Step {
    const char* name;
    bool as_root; // says what runs as root (instructions_plan walks these alone)
    Planner plan;
    Doer run;
};
constexpr Step kSteps[] = {
    {"checks", true, plan_checks, run_checks},     // the path guard, the plan, the helper's state
    {"find", false, plan_find, run_find},          // what the sweeps will take, before any change
    {"prepare", false, plan_prepare, run_prepare}, // the pause before the family
    {"family", true, plan_family, run_family},     // the family's instructions go along or stay
    {"stop", false, plan_stop, run_stop},          // the running copies inside the bundle
    {"helper", true, plan_helper, run_helper},     // root's part, the bundle first
    {"sweep", false, plan_sweep, run_sweep},       // the user's own folders, or each user's home
    {"look", false, plan_look, run_look},          // what the disk shows afterwards
};

// The outcome, once the steps have run: the helper's answer first, then what the disk shows.
void settle(RemovalReport& report) {
    if (report.helper.kind != helper::DeleteReply::Kind::Success) {
        report.outcome = RemovalOutcome::HelperFailed;
        report.figures.reset();
        return;
    }
    const bool homes_left =
        std::any_of(report.homes.begin(), report.homes.end(), [](const HomeReport& home) {
            return !home.remaining.empty() || !home.reason.empty();
        });
    if (!report.remaining.empty() || homes_left) {
        report.outcome = RemovalOutcome::ItemsRemain;
        report.figures.reset();
        report.reason = report.bundle_gone
                            ? "The application is gone, but some of its items are still present."
                            : "The application is still present.";
        for (const HomeReport& home : report.homes) {
            if (!home.reason.empty()) {
                report.reason += " " + home.reason;
            }
        }
        return;
    }
    if (!report.helper.notes.empty()) {
        report.outcome = RemovalOutcome::RemovedPartly;
        report.reason = "Part of the removal did not run, so what that part would have removed "
                        "may still be on this Mac.";
        return;
    }
    report.outcome = RemovalOutcome::Removed;
}

} // namespace

std::vector<std::string> UninstallDriver::step_names() {
    std::vector<std::string> out;
    for (const Step& step : kSteps) {
        out.emplace_back(step.name);
    }
    return out;
}

RemovalReport UninstallDriver::run(const AppRecord& record,
                                   const std::optional<AnalysedFigures>& figures,
                                   const Observer& observer) const {
    RemovalReport report;
    if (!record) {
        report.reason = "No application is selected.";
        return report;
    }
    // What the user keeps holds for every sweep of this removal on this thread.
    const keep::Scope kept(user_rules(home_, options_.keep, &report.exclusions_problem));
    Removal removal{record, contents_path_, home_, options_, observer};
    report.name = removal.name;
    report.install_path = removal.path;
    report.figures = figures;
    for (const Step& step : kSteps) {
        report.steps.emplace_back(step.name);
        if (!step.run(removal, report)) {
            // Stopped before anything was touched: no figures of a removal that did not happen.
            report.figures.reset();
            return report;
        }
    }
    settle(report);
    if (options_.history_command != nullptr) {
        const std::string id = removal.publisher == "N/A" ? std::string() : removal.publisher;
        report.history_notes =
            history::record(report, id, options_.history_command, home_, options_.homes);
    }
    return report;
}

std::vector<std::string> UninstallDriver::running_copies_of(const std::string& install_path) {
    std::vector<std::string> out;
    for (const process::RunningApplication& app : candidates(install_path)) {
        out.push_back(process_line(app));
    }
    return out;
}

std::string UninstallDriver::package_confirmation(const AppRecord& record) {
    const SweepFindings found = lib_funs_AppExtendDelete::fun_AppExtendDelete_Leftovers(
        record->mpu_str_InstallPath(), record->mpu_str_Name(), record->mpu_str_Publisher());
    const std::vector<std::string> ids = packages_in(found);
    if (ids.empty()) {
        return {};
    }
    std::size_t items = 0;
    for (const SweepFinding& f : found) {
        items += !f.kept && f.reason.rule == receipts::kRulePackageFile ? 1u : 0u;
    }
    std::string names;
    for (const std::string& id : ids) {
        names += (names.empty() ? "" : ", ") + id;
    }
    return "It also removes what the package" + std::string(ids.size() > 1 ? "s " : " ") + names +
           " installed (" + std::to_string(items) +
           " files and folders no other package or application claims) and " +
           (ids.size() > 1 ? "their receipts" : "its receipt") +
           ", once an administrator allows it.";
}

std::string UninstallDriver::confirmation_info(const AppRecord& record) {
    const std::string name = record->mpu_str_Name();
    std::string info = lib_gValue::fill(lib_gValue::SELED_APP_REMOVE_TIP_INFOTEXT(), {name});
    if (!running_copies_of(record->mpu_str_InstallPath()).empty()) {
        info = lib_gValue::fill(lib_gValue::SELED_APP_REMOVE_TIP_RUNNING(), {name}) + "\n\n" + info;
    }
    return info;
}

RemovalPlan UninstallDriver::walk_plan(const AppRecord& record, bool as_root_only) const {
    RemovalPlan out;
    if (!record) {
        out.refused = RemovalOutcome::Refused;
        out.reason = "No application is selected.";
        return out;
    }
    const Observer none;
    const keep::Scope kept(user_rules(home_, options_.keep, &out.exclusions_problem));
    Removal removal{record, contents_path_, home_, options_, none};
    out.name = removal.name;
    out.install_path = removal.path;
    for (const Step& step : kSteps) {
        if (as_root_only && !step.as_root) {
            continue;
        }
        out.steps.emplace_back(step.name);
        if (!step.plan(removal, out)) {
            break;
        }
    }
    return out;
}

RemovalPlan UninstallDriver::plan(const AppRecord& record) const {
    return walk_plan(record, false);
}

RemovalPlan UninstallDriver::instructions_plan(const AppRecord& record) const {
    return walk_plan(record, true);
}

FamilyVerdict UninstallDriver::family_of(const AppRecord& record) {
    FamilyVerdict verdict;
    if (!record) {
        return verdict;
    }
    const std::string classification = record->mpu_str_Classification();
    if (text::equals(classification, lib_gValue::CF_APP_NAME_ABODE())) {
        verdict.family = lib_gValue::CF_APP_NAME_ABODE();
    } else if (text::equals(classification, lib_gValue::CF_APP_NAME_AUTODESK())) {
        verdict.family = lib_gValue::CF_APP_NAME_AUTODESK();
    } else {
        return verdict;
    }
    // Every application the inventory finds, as a full scan without a search or a filter would
    // list it, and no other copy of the list; and those in the other users' own folders, which
    // use the family's system-wide files as much.
    Form_Pelm_Controller installed;
    installed.fun_ScanRoots();
    const std::string own = fs::home_directory();
    for (const std::string& home : leftovers::claim_homes({own})) {
        if (home != own) {
            installed.fun_GetInstalledApps_ByRootPath(
                text::append_path_component(home, "/Applications/"), false);
            installed.fun_GetInstalledApps_ByRootPath(text::append_path_component(home, "Desktop"),
                                                      false);
        }
    }
    const std::string path = record->mpu_str_InstallPath();
    for (const AppRecord& other : installed.mpu_array_TargetInstalledAppInfo) {
        if (other->mpu_str_InstallPath() != path &&
            text::equals(other->mpu_str_Classification(), verdict.family)) {
            ++verdict.others;
        }
    }
    return verdict;
}

std::string UninstallDriver::family_confirmation(const std::string& name,
                                                 const FamilyVerdict& family,
                                                 const std::optional<std::string>& instructions) {
    if (!family.last()) {
        return {};
    }
    const std::string lead = name + " is the last " + family.family + " application installed";
    if (instructions) {
        return lead + ", so the " + family.family +
               " family's shared removal instructions run as well, as root, once an "
               "administrator allows them. They remove:\n" +
               *instructions;
    }
    return lead + ": if the removal database has shared removal instructions for the " +
           family.family +
           " family, they run as well, as root, once an administrator allows them, and remove "
           "what the family's applications share.";
}

UninstallDriver::Page UninstallDriver::page_for(const RemovalReport& report) {
    Page page;
    for (const ItemWent& went : report.went) {
        page.went += (page.went.empty() ? "" : "\n") + went_words(went);
    }
    page.taken = taken_words(report);
    const auto add_line = [&page](const std::string& line) {
        page.note += (page.note.empty() ? "" : "\n") + line;
    };
    if (report.outcome == RemovalOutcome::Removed) {
        page.success = true;
        page.title =
            lib_gValue::fill(lib_gValue::SELED_APP_REMOVESUCCESS_TIP_NAME(), {report.name});
        page.info = report.figures ? figures_text(*report.figures) : report.figures_note;
        page.note = lib_gValue::fill(lib_gValue::SELED_APP_REMOVESUCCESS_NOTE(), {report.name});
        for (const std::string& item : report.kept) {
            page.note += "\nKept: " + item;
        }
        for (const std::string& item : report.keep_ignored) {
            page.note += "\nNot kept: " + item;
        }
        if (!report.exclusions_problem.empty()) {
            page.note += "\nExclusions not applied: " + report.exclusions_problem;
        }
        return page;
    }
    page.title = report.name.empty() ? "Nothing was removed." : report.name + " was not removed.";
    if (report.outcome == RemovalOutcome::ItemsRemain && report.bundle_gone) {
        page.title = report.name + " was not removed completely.";
    }
    if (report.outcome == RemovalOutcome::RemovedPartly) {
        page.title = report.name + " was removed, but not all of it.";
    }
    page.info = report.reason;
    if (!report.remaining.empty()) {
        page.note = "Still present:";
        for (const std::string& item : report.remaining) {
            page.note += "\n" + item;
        }
    }
    // Exactly what the helper says did not run, and why, in its own words.
    if (report.helper_asked && !report.helper.notes.empty()) {
        add_line("Did not run:");
        for (const std::string& note : report.helper.notes) {
            page.note += "\n" + note;
        }
    }
    if (report.outcome == RemovalOutcome::RemovedPartly) {
        add_line(report.figures ? figures_text(*report.figures) : report.figures_note);
    }
    for (const std::string& item : report.kept) {
        add_line("Kept: " + item);
    }
    for (const std::string& item : report.keep_ignored) {
        add_line("Not kept: " + item);
    }
    if (!report.exclusions_problem.empty()) {
        add_line("Exclusions not applied: " + report.exclusions_problem);
    }
    return page;
}

} // namespace cv
