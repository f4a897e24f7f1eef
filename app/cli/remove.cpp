// clearvane-cli remove PATH [--yes] [--json]: the window's Complete Uninstall without a window.
// The application is analysed first, as the window's second step does, so that the plan the
// helper reads is this application's and the freed figures are its own.
#include "app/cli/remove.h"

#include "app/analysis/analysis.h"
#include "app/cli/cli_common.h"
#include "app/lib_funs_util.h"
#include "app/lib_gValue.h"
#include "app/removal/app_bundle.h"
#include "app/removal/uninstall_driver.h"
#include "app/work_threads.h"
#include "platform/fs/fs.h"

#include <algorithm>
#include <iostream>
#include <nlohmann/json.hpp>
#include <unistd.h>

namespace cv::cli {
namespace {

class FiguresView : public AnalysisView {
public:
    void setStageTip(const std::string&) override {}
    void setAppDirsFiles(const std::string&) override {}
    void reloadTable() override {}
    void showResults(const AnalysisResults& results) override {
        results_ = results;
        shown_ = true;
    }

    AnalysisResults results_;
    bool shown_ = false;
};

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
    }
    return "step";
}

const char* outcome_name(RemovalOutcome outcome) {
    switch (outcome) {
    case RemovalOutcome::Removed:
        return "removed";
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

int exit_status(RemovalOutcome outcome) {
    switch (outcome) {
    case RemovalOutcome::Removed:
        return kRemoveRemoved;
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

// The confirmation of the window's sheet, on the terminal; only "yes" or "y" goes on.
bool confirmed_on_terminal(const std::string& name) {
    std::cerr << lib_gValue::fill(lib_gValue::SELED_APP_REMOVE_TIP_INFOTEXT(), {name})
              << " [yes/NO] " << std::flush;
    std::string answer;
    if (!std::getline(std::cin, answer)) {
        return false;
    }
    std::transform(answer.begin(), answer.end(), answer.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return answer == "yes" || answer == "y";
}

} // namespace

int run_remove(const std::vector<std::string_view>& args) {
    std::optional<std::string> path;
    bool json = false;
    bool yes = false;
    for (std::string_view arg : args) {
        if (arg == "--json") {
            json = true;
        } else if (arg == "--yes") {
            yes = true;
        } else if (!path && !arg.starts_with("--")) {
            path = without_trailing_slashes(std::string(arg));
        } else {
            std::cerr << "clearvane-cli: unexpected argument for remove: " << arg << "\n"
                      << kRemoveUsage;
            return kRemoveUsageError;
        }
    }
    if (!path || path->empty()) {
        std::cerr << "clearvane-cli: remove needs the PATH of an installed application\n"
                  << kRemoveUsage;
        return kRemoveUsageError;
    }

    const auto report_line = [&](const std::string& kind, const std::string& text) {
        if (json) {
            print_json_line({{"event", kind}, {"text", text}});
        } else {
            std::cout << kind << '\t' << escape_field(text) << '\n' << std::flush;
        }
    };

    // Refused before anything else, also for a bundle the inventory does not list.
    const PathVerdict verdict =
        UninstallDriver::mpr_fun_IsCanSafeDeletePath_InstalledAppSeledRemove(*path);
    if (!verdict.allowed) {
        std::cerr << "clearvane-cli: " << verdict.reason << "\n";
        if (json) {
            print_json_line({{"result", outcome_name(RemovalOutcome::Refused)},
                             {"path", *path},
                             {"reason", verdict.reason}});
        } else {
            std::cout << "result\t" << outcome_name(RemovalOutcome::Refused) << '\n'
                      << escape_field(verdict.reason) << '\n';
        }
        return kRemoveRefused;
    }

    Form_Pelm_Controller controller;
    controller.fun_GetInstalledApps(false, "");
    std::size_t index = 0;
    const AppRecord record = find_installed(controller, *path, index);
    if (!record) {
        std::cerr << "clearvane-cli: no installed application at " << escape_field(*path) << "\n";
        return kRemoveError;
    }

    const std::string name = record->mpu_str_Name();
    if (!yes) {
        if (::isatty(STDIN_FILENO) == 0) {
            std::cerr << "clearvane-cli: not removing " << escape_field(name)
                      << ": there is no terminal to confirm on; give --yes to remove without "
                         "asking\n";
            return kRemoveNotConfirmed;
        }
        if (!confirmed_on_terminal(name)) {
            std::cerr << "clearvane-cli: " << escape_field(name) << " was not removed\n";
            return kRemoveNotConfirmed;
        }
    }

    const std::string contents = main_bundle_contents_path();
    const std::string home = fs::home_directory();
    report_line("step", "Analysing " + name);
    FiguresView view;
    InlineMainQueue queue;
    AnalysisPipeline analysis(view, queue, contents, home, work_threads());
    analysis.mpr_pro_GCD_RunAnalysis(record, controller.mpu_array_TargetInstalledAppInfo, index);
    std::optional<AnalysedFigures> figures;
    if (view.shown_) {
        figures = AnalysedFigures{record, *path, view.results_.folders, view.results_.files,
                                  view.results_.bytes};
    }

    const UninstallDriver driver(contents, home);
    const RemovalReport report = driver.run(
        record, figures, [&](const RemovalEvent& e) { report_line(event_name(e.kind), e.text); });
    const UninstallDriver::Page page = UninstallDriver::page_for(report);

    if (json) {
        nlohmann::json out = {{"result", outcome_name(report.outcome)},
                              {"name", report.name},
                              {"path", report.install_path},
                              {"bundle_gone", report.bundle_gone},
                              {"stopped", report.stopped},
                              {"removed", report.removed},
                              {"remaining", report.remaining},
                              {"kept", report.kept},
                              {"family_last", report.family_last},
                              {"family_instructions", report.family_instructions},
                              {"title", page.title},
                              {"info", page.info}};
        if (report.helper_asked) {
            out["helper"] =
                report.helper.status.empty() ? report.helper.error : report.helper.status;
            out["helper_notes"] = report.helper.notes;
        }
        if (report.figures) {
            out["folders"] = report.figures->folders;
            out["files"] = report.figures->files;
            out["bytes"] = report.figures->bytes;
            out["size"] = lib_funs_util::fun_File_SizeToStr(report.figures->bytes);
        }
        if (!report.reason.empty()) {
            out["reason"] = report.reason;
        }
        print_json_line(out);
    } else {
        std::cout << "result\t" << outcome_name(report.outcome) << '\n'
                  << escape_field(page.title) << '\n'
                  << escape_field(page.info) << '\n';
    }
    std::cout.flush();
    if (!std::cout) {
        return kRemoveError;
    }
    return exit_status(report.outcome);
}

} // namespace cv::cli
