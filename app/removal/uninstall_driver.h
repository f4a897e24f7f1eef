// The uninstall driver: one confirmed removal of an analysed application, from the path guard to
// the look at the disk afterwards. It runs without a window on the calling (background) thread;
// the window and the command line show its events and its report.
#pragma once

#include "app/inventory/lib_TargetInstalledAppInfo.h"
#include "app/removal/helper_client.h"
#include "app/removal/plan_place.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace cv {

class HomeSweep;

// The path guard's answer; reason says why a path is refused, in words for the user.
struct PathVerdict {
    bool allowed = false;
    std::string reason;
};

// What the analysis measured, and of which application: the success page shows these figures
// only for the record they were measured on.
struct AnalysedFigures {
    AppRecord record;
    std::string install_path;
    std::uint64_t folders = 0;
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
};

// One thing the driver did or found, as it happens.
struct RemovalEvent {
    enum class Kind {
        Step,    // a step begins
        Stopped, // a running process of the application was stopped
        Family,  // the family step's outcome
        Helper,  // the helper's answer
        Removed, // an item is gone
        Remains, // an item is still there
        Home,    // what went in one user's home, when root removes for its users
    };
    Kind kind = Kind::Step;
    std::string text;
};

enum class RemovalOutcome {
    Removed,        // the bundle and every known leftover are gone, and all of the removal ran
    RemovedPartly,  // the same, but the helper says some of its work did not run (its notes)
    Refused,        // the path guard refused the install path; nothing was touched
    NotAnalysed,    // no analysis of this application stands ready for the helper
    HelperMissing,  // the Removal Engine is not installed; nothing was touched
    HelperOutdated, // the installed Removal Engine is another version; nothing was touched
    HelperFailed,   // the helper refused the request, could not be reached or did not answer
    ItemsRemain,    // the helper did its part, yet the bundle or leftovers are still there
};

// What the removal found and took in one user's home, swept in that user's rights.
struct HomeReport {
    std::string user;
    std::string home;
    std::vector<std::string> removed;   // leftovers found there before that are gone now
    std::vector<std::string> remaining; // those still there
    std::vector<std::string> kept;      // left on purpose, each as "<path>: <why>"
    std::string reason;                 // set: the home was not swept (fully), and why
};

// Where an item of a removal went, as the disk shows it afterwards.
struct ItemWent {
    enum class To {
        UserTrash, // in the user's Trash, at entry (looked at there)
        RootTrash, // in root's Trash, at entry (the helper looked there; the user may not)
        Deleted,   // gone, and in neither Trash
        Unknown,   // gone and not in the user's Trash; the helper's list of root's was cut short
    };
    std::string path;
    To to = To::Deleted;
    std::string entry{}; // where in the Trash; empty for Deleted and Unknown
    // What it held on disk as the removal began (leftover_size), measured then, since a deleted
    // item can no longer be measured; none when it was not measured.
    std::optional<std::uint64_t> size{};
};

// Whether an application is the last installed member of its family (Adobe, Autodesk), read
// from the disk when asked: every application the inventory finds, whatever a list shows.
struct FamilyVerdict {
    std::string family;     // "Adobe" or "Autodesk"; empty for an application of neither
    std::size_t others = 0; // its family's other installed applications
    bool last() const { return !family.empty() && others == 0; }
};

struct RemovalReport {
    RemovalOutcome outcome = RemovalOutcome::Refused;
    std::string name;
    std::string install_path;
    std::string reason; // for every outcome but Removed: what went wrong
    bool bundle_gone = false;
    bool family_last = false;         // the last installed member of its family went
    bool family_instructions = false; // and its family instructions went to the helper
    std::vector<std::string> stopped; // processes stopped, as "<executable> (pid N)"
    helper::DeleteReply helper;       // meaningful once the helper was asked
    bool helper_asked = false;
    std::vector<std::string> removed;       // leftovers known before that are gone now
    std::vector<std::string> remaining;     // what is still there: the bundle first, then leftovers
    std::vector<std::string> kept;          // leftovers left on purpose, each as "<path>: <why>"
    std::vector<ItemWent> went;             // the bundle and each removed leftover, where it went
    std::optional<AnalysedFigures> figures; // set only when they belong to this very record
    std::string figures_note;               // why no figures are shown, when there are none
    // When root removes for its users: each home's own part, and removed, remaining and kept
    // above hold the rest (the bundle, the system's folders, root's own home).
    std::vector<HomeReport> homes;
    std::vector<std::string> steps; // the steps walked, in order (UninstallDriver::step_names)
    // What the removal itself would need first and the plan does not: a Removal Engine that is
    // installed, current and trusted. Each says why, as a refusal would.
    std::vector<std::string> needs;
    // What the user should be told of the history of removals: set aside, or not written.
    std::vector<std::string> history_notes;
    // The kept paths that name no leftover of this removal: ignored, nothing kept for them.
    std::vector<std::string> keep_ignored{};
    // Why the user's exclusions could not be read (then none were applied), or empty.
    std::string exclusions_problem{};
    // The packages whose receipts (and so whose record on this Mac) are gone now, as pkgutil
    // --forget would drop them.
    std::vector<std::string> forgot{};
};

// What a removal would do, judged now and changing nothing: the same checks and the same
// finders as run().
struct RemovalPlan {
    std::string name;
    std::string install_path;
    std::optional<RemovalOutcome> refused; // set: the removal would stop here, for reason
    std::string reason;
    std::string family;              // the application's family, when it has one
    bool family_last = false;        // it is the family's last installed application
    std::vector<std::string> stop;   // running processes, as "<executable> (pid N)"
    std::vector<std::string> remove; // deleted outright: the bundle
    std::vector<std::string> trash;  // leftovers moved to the Trash
    std::vector<std::string> kept;   // leftovers left on purpose, each as "<path>: <why>"
    struct Run {
        std::string file;    // the instruction file
        std::string how;     // how root runs it
        std::string program; // what it runs
    };
    std::vector<Run> run;           // each only after an administrator's yes
    std::vector<std::string> steps; // the steps walked, in order (UninstallDriver::step_names)
    // What the removal itself would need first and the plan does not: a Removal Engine that is
    // installed, current and trusted. Each says why, as a refusal would.
    std::vector<std::string> needs;
    // The kept paths that name no leftover of this removal: ignored, nothing kept for them.
    std::vector<std::string> keep_ignored{};
    // Why the user's exclusions could not be read (then none were applied), or empty.
    std::string exclusions_problem{};
    // The packages whose files (those in trash) and receipts root would remove, after an
    // administrator's yes that names them.
    std::vector<std::string> forget{};
};

class UninstallDriver {
public:
    struct Options {
        // The fixed pauses: before the family step and after the stop step.
        std::chrono::milliseconds pause{1000};
        std::chrono::milliseconds helper_timeout = helper::kDeleteTimeout;
        // Set when root removes for these users: the user-mode part runs for each of their
        // homes in that user's rights, and not for root's own home, which the helper sweeps.
        std::vector<HomeSweep>* homes = nullptr;
        // What a refusal for a missing, outdated or unreachable Removal Engine tells the reader
        // to do; none: the window's way, through its Settings button.
        const char* install_step = nullptr;
        // Set: what the removal took is recorded in the history, as done by this command
        // (app/removal/history.h).
        const char* history_command = nullptr;
        // The leftovers the user unticked: kept, by the user's own sweep and by root's. An item
        // holding one of them is kept whole.
        std::vector<std::string> keep{};
        // Set: plan() judges this plan and these instruction files, built in memory, instead of
        // those in the helper's folders, and names what writing them would need first.
        const PlannedFiles* planned = nullptr;
    };

    // contents_path: the application's own Contents folder; the plan and instruction files lie
    // where the helper takes them (app/removal/plan_place.h); home: the user's home folder.
    UninstallDriver(std::string contents_path, std::string home);
    UninstallDriver(std::string contents_path, std::string home, Options options);

    // The path guard (mpr_fun_IsCanSafeDeletePath_InstalledAppSeledRemove:) with its reason: a
    // path in the operating system's own trees (Apple's applications in /System/Applications) is
    // refused before the folder rules are asked.
    static PathVerdict mpr_fun_IsCanSafeDeletePath_InstalledAppSeledRemove(const std::string& path);

    using Observer = std::function<void(const RemovalEvent&)>;

    // The whole removal task on the calling thread. figures: what the last analysis measured.
    RemovalReport run(const AppRecord& record, const std::optional<AnalysedFigures>& figures,
                      const Observer& observer = {}) const;

    // The processes the stop step would stop now, as "<executable> (pid N)": the user's own
    // whose executable lies inside the bundle (running_copies).
    static std::vector<std::string> running_copies_of(const std::string& install_path);

    // The confirmation's informative text: the question, after the warning that the running
    // application will be made to quit and lose unsaved work when it runs.
    static std::string confirmation_info(const AppRecord& record);

    // What run() would do now for this record, doing none of it.
    RemovalPlan plan(const AppRecord& record) const;
    // The part of plan() that says what runs as root: its checks, the family's verdict and the
    // instruction files, without the processes and leftovers it also lists.
    RemovalPlan instructions_plan(const AppRecord& record) const;

    // The family's verdict for the record, read now from every installed application.
    static FamilyVerdict family_of(const AppRecord& record);

    // The confirmation's words when the removal takes what the application's packages installed
    // with their receipts (read now); empty when no receipt is the application's.
    static std::string package_confirmation(const AppRecord& record);

    // The confirmation's words when the family's shared instructions go with this removal: that
    // it is the family's last application, and what they remove (instructions, once the
    // analysis has fetched them; without them, said as what happens if the database has some).
    // Empty for any other removal.
    static std::string family_confirmation(const std::string& name, const FamilyVerdict& family,
                                           const std::optional<std::string>& instructions);

    // Texts of a finished removal for the success or failure page.
    struct Page {
        bool success = false; // all of it: the success page; anything less, the failure page
        std::string title;    // success: "%@ has been successfully removed."
        std::string info;     // success: the freed figures, or why there are none
        std::string note;     // success: the restart note; failure: what remains and what to do
        std::string went;     // where each item went, one a line; empty when nothing went
        // What the removal took as the disk shows it, counted with its sizes, and whether it was
        // all of it; empty when nothing went.
        std::string taken;
    };
    static Page page_for(const RemovalReport& report);

    // The removal's steps in the order run() carries them out and plan() describes them: the
    // checks, what the sweeps will take, the pause, the family, the stop, the helper, the user's
    // own sweep and the look at the disk. A removal stopped by its checks walks the first alone.
    static std::vector<std::string> step_names();

private:
    // The plan of every step, or of those alone that say what runs as root.
    RemovalPlan walk_plan(const AppRecord& record, bool as_root_only) const;

    std::string contents_path_;
    std::string home_;
    Options options_;
};

} // namespace cv
