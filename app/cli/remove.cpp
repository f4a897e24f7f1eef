// clearvane-cli remove PATH: the window's Complete Uninstall without a window.
// The application is analysed first, as the window's second step does, so that the plan the
// helper reads is this application's and the freed figures are its own.
#include "app/cli/remove.h"

#include "app/analysis/analysis.h"
#include "app/cli/cli_common.h"
#include "app/cli/homes.h"
#include "app/lib_funs_util.h"
#include "app/removal/app_bundle.h"
#include "app/removal/history.h"
#include "app/removal/home_sweep.h"
#include "app/removal/uninstall_driver.h"
#include "app/work_threads.h"
#include "platform/fs/fs.h"
#include "platform/sys/sys.h"
#include "platform/text/text.h"
#include "shared/installed_apps.h"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <nlohmann/json.hpp>

namespace cv::cli {
namespace {

// The analysis reports to a view; this one ignores tips, folder counts and table reloads and keeps
// a copy of the results. The command reads them from here after the pipeline's call returns, where
// a window would draw them.
class FiguresView : public AnalysisView {
public:
    void setStageTip(const std::string&) override {}
    void setAppDirsFiles(const std::string&) override {}
    void reloadTable() override {}
    // If the pipeline shows results more than once, the last ones stay. The copy lets them be read
    // after the pipeline's own object has changed or gone.
    void showResults(const AnalysisResults& results) override {
        results_ = results;
        shown_ = true;
    }

    AnalysisResults results_;
    // Tells an analysis that showed nothing from one whose figures are zero: results_ looks the
    // same in both, so the caller must test this before it uses the numbers.
    bool shown_ = false;
};

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a kind is added. A value outside the enumeration falls through to "step". These words are the
// first column of the text output and the "event" key in JSON, so changing one changes what
// scripts read.
const char* event_name(RemovalEvent::Kind kind) {
    switch (kind) {
    case RemovalEvent::Kind::Step:
        return "step";
    case RemovalEvent::Kind::Stopped:
        return "stopped";
    case RemovalEvent::Kind::Family:
        return "family";
    case RemovalEvent::Kind::Helper:
        return "helper";
    case RemovalEvent::Kind::Removed:
        return "removed";
    case RemovalEvent::Kind::Remains:
        return "remains";
    case RemovalEvent::Kind::Home:
        return "home";
    }
    return "step";
}

// One spelling of an outcome for the text result line, the JSON "result" key, the dry run and the
// final line on standard error. A value that matches no case reads as "refused". Keep it in step
// with exit_status, which maps the same enumerators to numbers.
const char* outcome_name(RemovalOutcome outcome) {
    switch (outcome) {
    case RemovalOutcome::Removed:
        return "removed";
    case RemovalOutcome::RemovedPartly:
        return "removed-partly";
    case RemovalOutcome::Refused:
        return "refused";
    case RemovalOutcome::NotAnalysed:
        return "not-analysed";
    case RemovalOutcome::HelperMissing:
        return "helper-missing";
    case RemovalOutcome::HelperOutdated:
        return "helper-outdated";
    case RemovalOutcome::HelperFailed:
        return "helper-failed";
    case RemovalOutcome::ItemsRemain:
        return "items-remain";
    }
    return "refused";
}

// Gives the status for outcomes that come from a report or a plan. Some early returns in
// remove_one pass by this mapping and use a finer status: a removal whose plan could not be
// written prints "not-analysed" but ends with kPlanNotWritten. An unmatched value counts as items
// remaining, so it does not read as a finished removal.
int exit_status(RemovalOutcome outcome) {
    switch (outcome) {
    case RemovalOutcome::Removed:
        return kRemoveRemoved;
    case RemovalOutcome::RemovedPartly:
        return kRemoveRemovedPartly;
    case RemovalOutcome::Refused:
        return kRemoveRefused;
    case RemovalOutcome::NotAnalysed:
        return kRemoveNotAnalysed;
    case RemovalOutcome::HelperMissing:
        return kRemoveHelperMissing;
    case RemovalOutcome::HelperOutdated:
        return kRemoveHelperOutdated;
    case RemovalOutcome::HelperFailed:
        return kRemoveHelperFailed;
    case RemovalOutcome::ItemsRemain:
        return kRemoveItemsRemain;
    }
    return kRemoveItemsRemain;
}

// The place is a fixed word of its own, followed by the path and, when known, the entry. A
// destination that was not established is reported as "unknown" and not left out.
const char* went_name(ItemWent::To to) {
    switch (to) {
    case ItemWent::To::UserTrash:
        return "user-trash";
    case ItemWent::To::RootTrash:
        return "root-trash";
    case ItemWent::To::Deleted:
        return "deleted";
    case ItemWent::To::Unknown:
        return "unknown";
    }
    return "unknown";
}

// The confirmation of the window's sheet, on the terminal; only "yes" or "y" goes on. When the
// family's shared instructions may go along, it says so first; then what --keep keeps.
bool confirmed_on_terminal(const AppRecord& record, const std::vector<std::string>& keep) {
    // The questions go to standard error, so that standard output holds the events and the result
    // alone and stays readable for a program even when a person answers here.
    const std::string family = UninstallDriver::family_confirmation(
        record->mpu_str_Name(), UninstallDriver::family_of(record), std::nullopt);
    if (!family.empty()) {
        std::cerr << escape_field(family) << '\n';
    }
    if (const std::string packages = UninstallDriver::package_confirmation(record);
        !packages.empty()) {
        std::cerr << escape_field(packages) << '\n';
    }
    for (const std::string& path : keep) {
        std::cerr << "kept by you: " << escape_field(path) << '\n';
    }
    // The prompt ends without a newline, so it is flushed by hand to be on the screen before the
    // answer is read.
    std::cerr << UninstallDriver::confirmation_info(record) << " [yes/NO] " << std::flush;
    return answered_yes();
}

// What of the user's keeping did not hold: kept paths that are no leftover, an exclusions file
// that could not be read (then nothing was excluded).
void print_keep_problems(const std::vector<std::string>& ignored, const std::string& problem) {
    for (const std::string& k : ignored) {
        std::cout << "keep-ignored\t" << escape_field(k) << '\n';
    }
    if (!problem.empty()) {
        std::cout << "exclusions-unread\t" << escape_field(problem) << '\n';
        std::cerr << "clearvane-cli: exclusions not applied: " << escape_field(problem) << '\n';
    }
}

// The report under its public keys; what is not known is null.
nlohmann::json result_json(const RemovalReport& report, const UninstallDriver::Page& page) {
    // An empty string in the report means that the value is not known, and it becomes null so that
    // a reader need not treat "" as a special case.
    const auto or_null = [](const std::string& s) {
        return s.empty() ? nlohmann::json(nullptr) : nlohmann::json(s);
    };
    // The object starts with every key except "homes", which is added below; what may be missing
    // is null or an empty array. A reader therefore finds the same keys whether the removal was
    // refused at once or ran to its end, and the later blocks replace values.
    nlohmann::json out = {{"result", outcome_name(report.outcome)},
                          {"name", or_null(report.name)},
                          {"path", report.install_path},
                          {"reason", or_null(report.reason)},
                          {"bundle_gone", report.bundle_gone},
                          {"stopped", report.stopped},
                          {"removed", report.removed},
                          {"remaining", report.remaining},
                          {"kept", report.kept},
                          {"keep_ignored", report.keep_ignored},
                          {"exclusions_problem", or_null(report.exclusions_problem)},
                          {"family_last", report.family_last},
                          {"family_instructions", report.family_instructions},
                          {"helper", nullptr},
                          {"helper_notes", nlohmann::json::array()},
                          {"folders", nullptr},
                          {"files", nullptr},
                          {"size_bytes", nullptr},
                          {"size", nullptr},
                          {"title", or_null(page.title)},
                          {"info", or_null(page.info)},
                          {"not_run", nlohmann::json::array()},
                          {"went", nlohmann::json::array()},
                          {"forgot", report.forgot}};
    // "helper" stays null when the helper was not asked. When it was asked but gave no status, its
    // error text stands in the same key. The notes appear both as "helper_notes" and as "not_run",
    // the latter matching the "not-run" lines of the text form.
    if (report.helper_asked) {
        out["helper"] = report.helper.status.empty() ? report.helper.error : report.helper.status;
        out["helper_notes"] = report.helper.notes;
        out["not_run"] = report.helper.notes;
    }
    out["homes"] = nlohmann::json::array();
    for (const HomeReport& home : report.homes) {
        out["homes"].push_back({{"user", home.user},
                                {"home", home.home},
                                {"removed", home.removed},
                                {"remaining", home.remaining},
                                {"kept", home.kept},
                                {"reason", or_null(home.reason)}});
    }
    for (const ItemWent& w : report.went) {
        out["went"].push_back(
            {{"path", w.path}, {"to", went_name(w.to)}, {"entry", or_null(w.entry)}});
    }
    // Without figures from an analysis the four keys stay null, which differs from 0: an
    // application that was not measured is not reported as having no files.
    if (report.figures) {
        out["folders"] = report.figures->folders;
        out["files"] = report.figures->files;
        out["size_bytes"] = report.figures->bytes;
        out["size"] = lib_funs_util::fun_File_SizeToStr(report.figures->bytes);
    }
    return out;
}

// The events as they happen and the result at the end: in the Json form one object whose
// "events" array is written as it goes, in the JsonLines form one line each.
class Output {
public:
    explicit Output(Form form) : form_(form) {}

    void event(const std::string& kind, const std::string& text) {
        // Each event is flushed as it is written, so that a reader on a pipe sees the progress
        // while the removal is still running. Tabs separate the columns, so the text passes
        // through escape_field first.
        if (form_ == Form::Text) {
            std::cout << kind << '\t' << escape_field(text) << '\n' << std::flush;
            return;
        }
        const nlohmann::json line = {{"event", kind}, {"text", text}};
        if (form_ == Form::JsonLines) {
            print_json_line(line);
        } else {
            open();
            // The separator is written before an element, not after it, because the last event is
            // not known in advance. Two events give {"events":[ then a newline and the first, then
            // a comma, a newline and the second; result() closes the array.
            std::cout << (events_ == 0 ? "\n" : ",\n") << json_text(line) << std::flush;
        }
        ++events_;
    }

    // Ends the output and is to be called once: in the Json form it closes the object that open()
    // began, so an event after it would land outside the document. In the JsonLines form the
    // result is simply the last line.
    void result(const RemovalReport& report, const UninstallDriver::Page& page) {
        if (form_ == Form::Text) {
            std::cout << "result\t" << outcome_name(report.outcome) << '\n'
                      << escape_field(page.title) << '\n'
                      << escape_field(page.info) << '\n';
            if (report.helper_asked) {
                for (const std::string& note : report.helper.notes) {
                    std::cout << "not-run\t" << escape_field(note) << '\n';
                }
            }
            for (const std::string& k : report.kept) {
                std::cout << "kept\t" << escape_field(k) << '\n';
            }
            print_keep_problems(report.keep_ignored, report.exclusions_problem);
            for (const std::string& id : report.forgot) {
                std::cout << "forgot\t" << escape_field(id) << '\n';
            }
            for (const ItemWent& w : report.went) {
                std::cout << "went\t" << went_name(w.to) << '\t' << escape_field(w.path);
                if (!w.entry.empty()) {
                    std::cout << '\t' << escape_field(w.entry);
                }
                std::cout << '\n';
            }
            return;
        }
        const nlohmann::json out = result_json(report, page);
        if (form_ == Form::JsonLines) {
            print_json_line(out);
            return;
        }
        // A removal refused before its first event has not opened the object yet, so it is opened
        // here, and the result is still a complete document with an empty "events" array.
        open();
        // The result's keys follow the events in the same object.
        std::cout << (events_ == 0 ? "]," : "\n],") << json_text(out).substr(1) << '\n';
    }

private:
    // Safe to call repeatedly, as event() does for each Json element: the opening is written the
    // first time and skipped after that. An Output that is made but not used prints nothing, which
    // lets an early error leave standard output empty.
    void open() {
        if (!opened_) {
            std::cout << "{\"events\":[";
            opened_ = true;
        }
    }

    Form form_;
    bool opened_ = false;
    // Counts the events written, to choose between a first and a following element and between
    // "]," and a closing bracket on its own line. The Text form returns before it is raised.
    std::size_t events_ = 0;
};

// What a removal would do, as --dry-run prints it; answers the status the removal would stop with,
// or kRemoveRemoved when it would go ahead.
int print_plan(const RemovalPlan& plan, const AppRecord& record, Form form,
               const std::vector<std::string>& homes = {}) {
    // Said before the removal, not after: what will not come back through restore.
    const history::Unrecoverable unrecoverable =
        history::cannot_be_put_back(plan.remove, plan.trash, homes);
    // The count is what both forms report. A plan refused because it could not be written has
    // empty lists and no homes, and the JSON form then gives null instead of a count, since
    // nothing would be removed.
    const std::size_t lost = unrecoverable.total();
    const std::string lost_text =
        history::cannot_be_put_back_text(unrecoverable, !plan.run.empty());
    // A dry run prints one JSON document on one call in both JSON forms and has no events. It does
    // not go through Output, so no Output event may be written before it.
    if (form != Form::Text) {
        nlohmann::json run = nlohmann::json::array();
        for (const RemovalPlan::Run& r : plan.run) {
            run.push_back({{"file", r.file}, {"how", r.how}, {"program", r.program}});
        }
        const nlohmann::json out = {
            {"dry_run", true},
            {"result",
             plan.refused ? nlohmann::json(outcome_name(*plan.refused)) : nlohmann::json(nullptr)},
            {"reason", plan.reason.empty() ? nlohmann::json(nullptr) : nlohmann::json(plan.reason)},
            {"name", text_or_null(plan.name)},
            {"path", plan.install_path},
            {"bundle_id", text_or_null(record->mpu_str_Publisher())},
            {"family", text_or_null(plan.family)},
            {"family_last", plan.family_last},
            {"stop", plan.stop},
            {"delete", plan.remove},
            {"trash", plan.trash},
            {"kept", plan.kept},
            {"keep_ignored", plan.keep_ignored},
            {"exclusions_problem", text_or_null(plan.exclusions_problem)},
            {"run", run},
            {"needs", plan.needs},
            {"forget", plan.forget},
            {"cannot_put_back", plan.refused ? nlohmann::json(nullptr) : nlohmann::json(lost)}};
        print_json_line(out);
    } else if (plan.refused) {
        std::cout << "result\t" << outcome_name(*plan.refused) << '\n'
                  << escape_field(plan.reason) << '\n';
    } else {
        std::cout << "dry run: nothing is changed; a removal of " << escape_field(plan.name)
                  << " would now do this:\n";
        // The text lists what is needed first, then what would be stopped, deleted, trashed and
        // kept, and last what waits for an administrator, one tab-separated line per item so that
        // the first word can be filtered on.
        for (const std::string& n : plan.needs) {
            std::cout << "needs\t" << escape_field(n) << '\n';
        }
        for (const std::string& p : plan.stop) {
            std::cout << "stop\t" << escape_field(p) << '\n';
        }
        for (const std::string& p : plan.remove) {
            std::cout << "delete\t" << escape_field(p) << '\n';
        }
        for (const std::string& p : plan.trash) {
            std::cout << "trash\t" << escape_field(p) << '\n';
        }
        for (const std::string& p : plan.kept) {
            std::cout << "keep\t" << escape_field(p) << '\n';
        }
        print_keep_problems(plan.keep_ignored, plan.exclusions_problem);
        for (const std::string& id : plan.forget) {
            std::cout << "forget\t" << escape_field(id)
                      << " (its files above and its receipt, after an administrator's yes)\n";
        }
        for (const RemovalPlan::Run& r : plan.run) {
            std::cout << "run\t" << r.file << " (" << r.how << ", after an administrator's yes)\t"
                      << escape_field(r.program) << '\n';
        }
        if (!lost_text.empty()) {
            std::cout << "cannot-put-back\t" << lost << '\t' << lost_text << '\n';
        }
    }
    std::cout.flush();
    // The flush above brings a full disk or a closed pipe to light before the state is tested. A
    // plan that could not be printed is an error, whatever the plan itself says.
    if (!std::cout) {
        return kRemoveError;
    }
    return plan.refused ? exit_status(*plan.refused) : kRemoveRemoved;
}

// Declared ahead because run_remove uses it and stands before its definition. The unnamed
// namespace is reopened further down; within one source file both openings are the same namespace,
// so this declaration and that definition match.
int remove_one(const std::vector<std::string_view>& args);

// A leftover named to keep, absolute as the sweeps name their items ("." and ".." taken out).
std::string kept_path(std::string_view given) {
    std::string path(given);
    if (!path.starts_with("/")) {
        // A relative path is taken from the current folder, or from "/" when that folder cannot be
        // read. In /Users/a/Library, "../Library/Caches/x/" becomes /Users/a/Library/Caches/x. If
        // the path cannot be normalised it is used as joined, less its trailing slashes.
        path = text::append_path_component(fs::current_directory().value_or("/"), path);
    }
    return without_trailing_slashes(text::lexically_normal_path(path).value_or(path));
}

bool same_identifier(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal reads as many characters from b as a has.
    // The casts are needed since tolower is undefined for a negative char. "com.Example.App" and
    // "com.example.app" count as the same identifier.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The status of several removals: done only when each is; removed-partly when the rest are
// done; else the first other status, in the order the applications were named.
int worst(int so_far, int next) {
    // Traced for removed, removed-partly, refused, not-analysed: the status goes from kOk to
    // partly, then to refused, and stays refused, since a status that is neither done nor partly
    // is not replaced. A later kOk does not lift partly back to done.
    if (so_far == kOk || (so_far == kRemovedPartly && next != kOk)) {
        return next;
    }
    return so_far;
}

// Writes `before` ahead of the first bytes that reach it, and nothing when none do: in the
// array of several removals, an application that printed no document (its error is on standard
// error) adds no element, and the array stays one JSON document.
class AfterSeparator : public std::streambuf {
public:
    AfterSeparator(std::streambuf* to, std::string before) : to_(to), before_(std::move(before)) {}
    bool wrote() const { return wrote_; }

protected:
    // No put area is set up, so single characters written by the stream arrive here one by one.
    // They go through xsputn so that they, too, bring out the separator first. An eof argument
    // carries no character and is answered as success.
    int overflow(int c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) {
            return traits_type::not_eof(c);
        }
        const char ch = traits_type::to_char_type(c);
        return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        // The flag is set before the separator is written, so it goes out once at most. With an
        // empty separator the flag still records that something was printed, which the caller
        // needs for the first element. Zero bytes do not count as output.
        if (!wrote_ && n > 0) {
            wrote_ = true;
            const auto size = static_cast<std::streamsize>(before_.size());
            // If the separator does not go out whole, the call reports that none of the caller's
            // characters were written, which makes the stream fail instead of printing an element
            // without its comma.
            if (to_->sputn(before_.data(), size) != size) {
                return 0;
            }
        }
        return to_->sputn(s, n);
    }
    // Passes a flush on without writing the separator, so an application that merely flushes adds
    // nothing to the array.
    int sync() override { return to_->pubsync(); }

private:
    std::streambuf* to_;
    std::string before_;
    bool wrote_ = false;
};

// One step of the work after identifiers are resolved. A given PATH has no identifier; an
// identifier without an installed copy has no path and is marked missing; a found copy has both.
// With missing set, remove_one is not called for it.
struct Target {
    std::string path;       // the application to remove
    std::string identifier; // the --bundle-id it was found by, if any
    bool missing = false;   // nothing is installed there (by that identifier)
};

} // namespace

// Applications by their identifiers, several in one call, and "not installed" as done: each
// one is removed as a single PATH is, and reported on its own.
int run_remove(const std::vector<std::string_view>& args) {
    std::vector<std::string_view> common;
    std::vector<std::string> paths;
    std::vector<std::string> identifiers;
    std::vector<std::string> chosen;
    // Keeps paths and identifiers in the order they were typed, which the separate lists lose.
    // That order decides the order of removal and, through worst(), which failure becomes the exit
    // status.
    std::vector<std::pair<bool, std::string>> named; // (by identifier, word), as given
    bool missing_ok = false;
    Form form = Form::Text;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--bundle-id" || arg == "--path") {
            // The value is checked before the index moves on, so a --bundle-id at the end of the
            // line, or an empty one from an unset shell variable, is a usage error and does not
            // match anything.
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                std::cerr << "clearvane-cli: " << arg << " needs a value\n" << kRemoveUsage;
                return kRemoveUsageError;
            }
            if (arg == "--path") {
                chosen.emplace_back(args[++i]);
            } else {
                identifiers.emplace_back(args[++i]);
                named.emplace_back(true, identifiers.back());
            }
        } else if (arg == "--missing-ok") {
            missing_ok = true;
        } else if ((arg == "--user" || arg == "--keep") && i + 1 < args.size()) {
            common.push_back(arg);
            common.push_back(args[++i]);
        } else if (take_form_option(arg, form) || arg.starts_with("--")) {
            common.push_back(arg);
        } else {
            paths.emplace_back(arg);
            named.emplace_back(false, paths.back());
        }
    }
    // A plain call with one PATH, or none, goes straight to remove_one with its words untouched,
    // and its JSON result is a single object. Adding --missing-ok, a --bundle-id or a second PATH
    // gives an array in the Json form, even for one application.
    if (identifiers.empty() && !missing_ok && paths.size() <= 1 && chosen.empty()) {
        return remove_one(args);
    }
    if (!chosen.empty() && identifiers.empty()) {
        std::cerr << "clearvane-cli: --path chooses among the copies of a --bundle-id\n"
                  << kRemoveUsage;
        return kRemoveUsageError;
    }
    // Reached without a name when --missing-ok stands alone; a call with no names and no such
    // option has already gone to remove_one.
    if (paths.empty() && identifiers.empty()) {
        std::cerr << "clearvane-cli: remove needs the PATH of an installed application or "
                     "--bundle-id ID\n"
                  << kRemoveUsage;
        return kRemoveUsageError;
    }

    // All names are resolved to targets before the first removal starts, so an identifier that
    // cannot be settled ends the call while nothing has been changed.
    std::vector<Target> targets;
    Form_Pelm_Controller controller;
    // The inventory is read when an identifier has to be looked up. Plain paths need a mere check
    // that something is there; whether it is an installed application is found out in remove_one.
    if (!identifiers.empty()) {
        controller.fun_GetInstalledApps(false, "");
    }
    for (const auto& [by_identifier, word] : named) {
        if (!by_identifier) {
            targets.push_back({word, "", !fs::exists_no_follow(word)});
            continue;
        }
        const std::string& id = word;
        std::vector<std::string> copies;
        for (const AppRecord& record : controller.mpu_array_TargetInstalledAppInfo) {
            if (same_identifier(record->mpu_str_Publisher(), id)) {
                copies.push_back(record->mpu_str_InstallPath());
            }
        }
        std::vector<std::string> picked;
        for (const std::string& copy : copies) {
            for (const std::string& want : chosen) {
                // Trailing slashes are taken off the wanted path, as shell completion adds them:
                // "--path /Applications/A.app/" picks the copy /Applications/A.app. Otherwise the
                // comparison is by exact text.
                if (without_trailing_slashes(want) == copy) {
                    picked.push_back(copy);
                }
            }
        }
        // This comes before the test of --path, so an identifier that is not installed is reported
        // as missing and not as a wrong choice among copies.
        if (copies.empty()) {
            targets.push_back({"", id, true});
            continue;
        }
        // One copy without --path is taken as it is. Several copies need a choice, and a --path
        // that names none of them is refused even when there is one copy, so that a mistyped path
        // does not remove something else.
        if (picked.empty() && (copies.size() > 1 || !chosen.empty())) {
            std::cerr << "clearvane-cli: " << escape_field(id) << ": "
                      << (chosen.empty() ? "several copies are installed; choose one with --path"
                                         : "--path names none of its installed copies")
                      << "; nothing was changed. The copies:\n";
            for (const std::string& copy : copies) {
                std::cerr << "copy\t" << escape_field(copy) << '\n';
            }
            return kSeveralCopies;
        }
        for (const std::string& copy : picked.empty() ? copies : picked) {
            targets.push_back({copy, id, false});
        }
    }

    int status = kOk;
    if (form == Form::Json) {
        std::cout << "[\n";
    }
    // True until an element has been written to the Json array. It follows what was printed, not
    // how many targets were handled, so a first application that printed nothing does not leave a
    // leading comma.
    bool first = true;
    for (const Target& target : targets) {
        if (target.missing) {
            if (form == Form::Json && !first) {
                std::cout << ",\n";
            }
            first = false;
            const std::string what = target.path.empty() ? target.identifier : target.path;
            // Under --missing-ok an absent application counts as done, which lets the same call be
            // repeated with the same success. Without it the status is kNoSuchPath, yet the
            // remaining targets are still worked through.
            const int mine = missing_ok ? kOk : kNoSuchPath;
            if (form == Form::Text) {
                std::cout << "result\tnot-installed\t" << escape_field(what) << '\n';
            } else {
                nlohmann::json j = {
                    {"result", "not-installed"},
                    {"path", target.path.empty() ? nullptr : nlohmann::json(target.path)},
                    {"bundle_id",
                     target.identifier.empty() ? nullptr : nlohmann::json(target.identifier)}};
                std::cout << json_text(j) << '\n';
            }
            if (!missing_ok) {
                std::cerr << "clearvane-cli: " << escape_field(what)
                          << ": not installed; nothing was changed\n";
            }
            (void)log_action("remove " + what + " (not installed)", mine);
            status = worst(status, mine);
            continue;
        }
        std::vector<std::string_view> one = common;
        one.emplace_back(target.path);
        AfterSeparator separated(std::cout.rdbuf(), form == Form::Json && !first ? ",\n" : "");
        // Everything remove_one prints to standard output passes through the separator buffer. The
        // former buffer must be put back before this round of the loop ends, because `separated`
        // is a local object and std::cout would otherwise keep a pointer to it.
        std::streambuf* const out = std::cout.rdbuf(&separated);
        const int mine = remove_one(one);
        // Flushed while the separator buffer is still in place, so that the output is out before
        // the buffers are exchanged.
        std::cout.flush();
        std::cout.rdbuf(out);
        first = first && !separated.wrote();
        (void)log_action("remove " + target.path, mine);
        status = worst(status, mine);
        std::cout.flush();
    }
    if (form == Form::Json) {
        std::cout << "]\n";
    }
    std::cout.flush();
    // Output that could not be written turns kOk or removed-partly into kRemoveError; a more
    // telling failure from one of the applications is kept.
    return std::cout ? status : worst(status, kRemoveError);
}

namespace {

int remove_one(const std::vector<std::string_view>& args) {
    // What the other installed applications claim is read once for the removal: its finding
    // before and its sweeps after list the folders again and read only what is new. Made before
    // the workers in the users' rights start, so that each of them reads for itself.
    leftovers::SharedReading reading;
    bool yes = false;
    bool dry_run = false;
    HomeChoice choice;
    std::vector<std::string> keep;
    bool keep_without_path = false;
    // Handles the options that are this command's own and answers whether the word was one of
    // them. It moves the index over a value it consumed. A --keep without a value is recorded and
    // still accepted, since a yes-or-no answer cannot carry the message; root_options turns it
    // into a usage error.
    const auto more = [&](const std::vector<std::string_view>& all, std::size_t& i) {
        if (take_home_option(all, i, choice)) {
            return true;
        }
        if (all[i] == "--keep") {
            if (i + 1 >= all.size() || all[i + 1].empty()) {
                keep_without_path = true;
            } else {
                // Made absolute at once, so the comparison with the leftovers and the list shown
                // before the confirmation use the same full path.
                keep.push_back(kept_path(all[++i]));
            }
            return true;
        }
        bool& flag = all[i] == "--yes" ? yes : dry_run;
        if (all[i] != "--yes" && all[i] != "--dry-run") {
            return false;
        }
        flag = true;
        return true;
    };
    const bool as_root = sys::is_superuser();
    // Checks that need more than one word of the command line: a --keep without its value, and a
    // choice of homes by someone who is not root. Both are usage errors, found before anything is
    // read or removed.
    const auto root_options = [&] {
        if (keep_without_path) {
            std::cerr << "clearvane-cli: --keep needs the PATH of a leftover to keep\n"
                      << kRemoveUsage;
            return kRemoveUsageError;
        }
        if (choice.any() && !as_root) {
            std::cerr << "clearvane-cli: --user, --console-user and --all-users are for root; as "
                         "yourself, remove cleans your own home folder\n"
                      << kRemoveUsage;
            return kRemoveUsageError;
        }
        return kOk;
    };
    const Opening given = open_command(
        {"remove", "the PATH of an installed application", kRemoveUsage}, args, more, root_options);
    if (given.status != kOk) {
        return given.status;
    }
    const Form form = given.form;
    // Points into `given`, which lives to the end of the function, so the path stays valid for the
    // reports and the figures below.
    const std::string* path = &given.path;
    Output output(form);

    // Root cleans the homes it names, each in its user's own rights, by workers forked now,
    // while this process runs one thread.
    std::vector<HomeSweep> homes;
    if (as_root) {
        const ChosenHomes chosen = choose_homes(choice);
        // Reported as "refused" like other refusals, but with the status kRemoveNoUserNamed, so
        // that a management script can tell a missing choice of user from a protected application.
        if (!chosen.refusal.empty()) {
            const std::string reason = "Not removed: " + chosen.refusal + ". Nothing was changed.";
            std::cerr << "clearvane-cli: " << reason << "\n";
            RemovalReport refused;
            refused.outcome = RemovalOutcome::Refused;
            refused.install_path = *path;
            refused.reason = reason;
            UninstallDriver::Page page;
            page.info = reason;
            // The page has no title here, and Output::result would print an empty line for it; the
            // text form therefore writes its two lines itself. The JSON forms turn the empty title
            // into null.
            if (form == Form::Text) {
                std::cout << "result\t" << outcome_name(RemovalOutcome::Refused) << '\n'
                          << escape_field(reason) << '\n';
            } else {
                output.result(refused, page);
            }
            return kRemoveNoUserNamed;
        }
        // Flushed before the workers are forked: a child inherits a copy of what is still buffered
        // and could print it a second time.
        std::cout.flush();
        for (const sys::Account& account : chosen.accounts) {
            // If one worker cannot be started the command stops here, before the application is
            // touched, so it does not clean some of the chosen homes and pass over others.
            auto started = HomeSweep::start(account);
            if (!started) {
                std::cerr << "clearvane-cli: cannot work in the rights of " << account.name << ": "
                          << started.error().message << "\n";
                return kRemoveError;
            }
            homes.push_back(std::move(*started));
        }
    }
    // Read beside the inventory and the analysis, once the workers in the users' rights have
    // started: the removal's finding waits for it.
    reading.read_ahead(leftovers::claim_homes({fs::home_directory()}));

    // Refused before anything else, also for a bundle the inventory does not list.
    const PathVerdict verdict =
        UninstallDriver::mpr_fun_IsCanSafeDeletePath_InstalledAppSeledRemove(*path);
    if (!verdict.allowed) {
        std::cerr << "clearvane-cli: " << verdict.reason << "\n";
        RemovalReport refused;
        refused.outcome = RemovalOutcome::Refused;
        refused.install_path = *path;
        refused.reason = verdict.reason;
        UninstallDriver::Page page;
        page.info = verdict.reason;
        if (form == Form::Text) {
            std::cout << "result\t" << outcome_name(RemovalOutcome::Refused) << '\n'
                      << escape_field(verdict.reason) << '\n';
        } else {
            output.result(refused, page);
        }
        return kRemoveRefused;
    }

    Form_Pelm_Controller controller;
    controller.fun_GetInstalledApps(false, "");
    std::size_t index = 0;
    // Looked up by path in an inventory read for this application, also when run_remove has read
    // one to resolve identifiers. The index goes on to the analysis with the same array, so the
    // array must not be changed or reordered in between.
    const AppRecord record = find_installed(controller, *path, index);
    if (!record) {
        return not_installed(*path);
    }

    const std::string name = record->mpu_str_Name();
    // A dry run changes nothing and is not asked about. Otherwise, without --yes, the answer must
    // come from a terminal: piped input is not read as consent, and the command ends with
    // kRemoveNotConfirmed before the analysis begins.
    if (!yes && !dry_run) {
        if (!sys::standard_input_is_terminal()) {
            std::cerr << "clearvane-cli: not removing " << escape_field(name)
                      << ": there is no terminal to confirm on; give --yes to remove without "
                         "asking\n";
            return kRemoveNotConfirmed;
        }
        if (!confirmed_on_terminal(record, keep)) {
            std::cerr << "clearvane-cli: " << escape_field(name) << " was not removed\n";
            return kRemoveNotConfirmed;
        }
    }

    const std::string contents = main_bundle_contents_path();
    const std::string home = fs::home_directory();
    // A dry run writes no event. In the Json form an event would open the "events" object, which
    // print_plan does not close, and the output would not be one valid document.
    if (!dry_run) {
        output.event("step", "Analysing " + name);
    }
    FiguresView view;
    InlineMainQueue queue;
    AnalysisPipeline analysis(view, queue, contents, home, work_threads());
    // An audit's dry run needs no place the plan can be written to: it plans in memory.
    if (dry_run) {
        analysis.keep_plan_in_memory();
    }
    analysis.mpr_pro_GCD_RunAnalysis(record, controller.mpu_array_TargetInstalledAppInfo, index);
    std::optional<AnalysedFigures> figures;
    // The view is read as soon as the analysis call returns, which relies on the inline queue
    // having delivered the results by then. If nothing was shown, the figures stay empty and the
    // driver is told so, instead of being given zeros.
    if (view.shown_) {
        figures = AnalysedFigures{record, *path, view.results_.folders, view.results_.files,
                                  view.results_.bytes};
    }

    // Without its plan the helper would refuse the removal: said as it is, nothing stopped.
    if (view.shown_ && !view.results_.plan_error.empty()) {
        std::cerr << "clearvane-cli: " << view.results_.plan_error << "\n";
        RemovalReport unwritten;
        unwritten.outcome = RemovalOutcome::NotAnalysed;
        unwritten.name = name;
        unwritten.install_path = *path;
        unwritten.reason = view.results_.plan_error;
        // A dry run reports the failure as a plan with its refusal set, so its output keeps the
        // keys of other dry runs; a real run gives a result. print_plan's own status is dropped,
        // since both ways end with kPlanNotWritten.
        if (dry_run) {
            RemovalPlan refused;
            refused.name = name;
            refused.install_path = *path;
            refused.refused = unwritten.outcome;
            refused.reason = unwritten.reason;
            (void)print_plan(refused, record, form);
        } else {
            output.result(unwritten, UninstallDriver::page_for(unwritten));
        }
        std::cout.flush();
        return kPlanNotWritten;
    }

    UninstallDriver::Options options;
    options.install_step = "Install it with \"clearvane-cli helper install\" (an administrator "
                           "answers), then run the removal again.";
    if (as_root) {
        // The driver gets a pointer, not the workers themselves, so `homes` must outlive it and
        // may not grow from here on. Without root the pointer is left as it was, and the removal
        // concerns the caller's own home.
        options.homes = &homes;
    }
    options.history_command = history::kByRemove;
    options.keep = keep;
    if (dry_run) {
        // The plan kept in memory belongs to the pipeline, so `analysis` has to live as long as
        // the driver that reads it. This goes with keep_plan_in_memory above: both are done for a
        // dry run and neither for a real removal.
        options.planned = &analysis.planned();
    }
    const UninstallDriver driver(contents, home, options);
    if (dry_run) {
        // The homes used to reckon what could not be put back. For root, its own home is replaced
        // by those of the chosen accounts: with one account at /Users/a the list is just /Users/a.
        std::vector<std::string> swept = {home};
        if (as_root) {
            swept.clear();
            for (const HomeSweep& h : homes) {
                swept.push_back(h.account().home);
            }
        }
        return print_plan(driver.plan(record), record, form, swept);
    }
    // Events are printed from within the run, as they are reported, so the result has to follow
    // after it returns. The figures may be empty, and it is for the driver to settle the outcome
    // then.
    const RemovalReport report = driver.run(
        record, figures, [&](const RemovalEvent& e) { output.event(event_name(e.kind), e.text); });
    const UninstallDriver::Page page = UninstallDriver::page_for(report);

    output.result(report, page);
    std::cout.flush();
    // Notes about the history go to standard error and leave the status alone: they do not alter
    // the outcome of the removal.
    for (const std::string& note : report.history_notes) {
        std::cerr << "clearvane-cli: history: " << escape_field(note) << "\n";
    }
    // Whatever fell short is also an error, where a script's log of errors looks.
    if (report.outcome != RemovalOutcome::Removed) {
        std::cerr << "clearvane-cli: " << outcome_name(report.outcome) << ": "
                  << escape_field(report.reason.empty() ? page.info : report.reason) << "\n";
    }
    // Tested after the flush above. The status then tells the caller that the report did not
    // arrive, in place of the outcome, which may still be read from the line on standard error
    // when it was not a full removal.
    if (!std::cout) {
        return kRemoveError;
    }
    return exit_status(report.outcome);
}

} // namespace

} // namespace cv::cli
