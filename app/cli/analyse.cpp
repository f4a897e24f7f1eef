// clearvane-cli analyse PATH [--json]: the analysis of one installed application, as the window
// would run it, with its figures and the instruction files it fetched.
#include "app/cli/analyse.h"

#include "app/analysis/analysis.h"
#include "app/cli/cli_common.h"
#include "app/lib_funs_util.h"
#include "app/lib_gValue.h"
#include "app/main_controller.h"
#include "app/removal/app_bundle.h"
#include "platform/fs/fs.h"
#include "platform/text/text.h"

#include <algorithm>
#include <iostream>
#include <nlohmann/json.hpp>
#include <thread>

namespace cv::cli {
namespace {

class ResultsView : public AnalysisView {
public:
    void setStageTip(const std::string&) override {}
    void setAppDirsFiles(const std::string&) override {}
    void reloadTable() override {}
    void showResults(const AnalysisResults& results) override { results_ = results; }

    AnalysisResults results_;
};

} // namespace

int run_analyse(const std::vector<std::string_view>& args) {
    std::optional<std::string> path;
    bool json = false;
    for (std::string_view arg : args) {
        if (arg == "--json") {
            json = true;
        } else if (!path && !arg.starts_with("--")) {
            path = without_trailing_slashes(std::string(arg));
        } else {
            std::cerr << "clearvane-cli: unexpected argument for analyse: " << arg << "\n"
                      << "usage: clearvane-cli analyse PATH [--json]\n";
            return 2;
        }
    }
    if (!path) {
        std::cerr << "clearvane-cli: analyse needs the PATH of an installed application\n"
                  << "usage: clearvane-cli analyse PATH [--json]\n";
        return 2;
    }

    Form_Pelm_Controller controller;
    controller.fun_GetInstalledApps(false, "");
    std::vector<AppRecord>& list = controller.mpu_array_TargetInstalledAppInfo;
    std::size_t index = 0;
    const AppRecord selected = find_installed(controller, *path, index);
    if (!selected) {
        std::cerr << "clearvane-cli: no installed application at " << escape_field(*path) << "\n";
        return 1;
    }

    ResultsView view;
    InlineMainQueue queue;
    const std::string contents = main_bundle_contents_path();
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    AnalysisPipeline analysis(view, queue, contents, fs::home_directory(), threads);
    analysis.mpr_pro_GCD_RunAnalysis(selected, list, index);

    std::vector<std::string> fetched;
    for (const std::string* name : {&lib_gValue::SELED_APP_REMOVALCML_SAVETOFILE(),
                                    &lib_gValue::SELED_APP_REMOVALCML_ALL_SAVETOFILE(),
                                    &lib_gValue::SELED_APP_REMOVALCML_SHELL_SAVETOFILE()}) {
        if (fs::exists_no_follow(text::append_path_component(contents, *name))) {
            fetched.push_back(*name);
        }
    }

    const AnalysisResults& r = view.results_;
    const std::string size = lib_funs_util::fun_File_SizeToStr(r.bytes);
    if (json) {
        nlohmann::json out = {{"folders", r.folders},
                              {"files", r.files},
                              {"bytes", r.bytes},
                              {"size", size},
                              {"rank", r.rank},
                              {"difficulty", r.word},
                              {"instruction_files", fetched}};
        nlohmann::json rows = nlohmann::json::array();
        const AnalysisRows& table = analysis.mpr_marray_InstalledAppFiles;
        for (std::size_t i = 0; i < table.size(); ++i) {
            rows.push_back({{"FileName", std::string(table.FileName(i))},
                            {"FileSize", table.FileSize(i)},
                            {"FilePath", table.FilePath(i)}});
        }
        out["rows"] = std::move(rows);
        // File names may hold invalid UTF-8: replace it rather than fail.
        print_json_line(out);
    } else {
        std::cout << "Folders: " << r.folders << '\n'
                  << "Files: " << r.files << '\n'
                  << "Size: " << size << '\n'
                  << "Rank: " << r.rank << '\n'
                  << "Difficulty: " << r.word << '\n'
                  << "Instruction files:";
        for (const std::string& name : fetched) {
            std::cout << ' ' << name;
        }
        std::cout << '\n';
    }
    std::cout.flush();
    return std::cout ? 0 : 1;
}

} // namespace cv::cli
