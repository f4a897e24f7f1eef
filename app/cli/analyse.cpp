// clearvane-cli analyse PATH [--json]: the analysis of one installed application, as the window
// would run it, with its figures and the instruction files it fetched.
#include "app/cli/analyse.h"

#include "app/analysis/analysis.h"
#include "app/cli/cli_common.h"
#include "app/lib_funs_util.h"
#include "app/lib_gValue.h"
#include "app/main_controller.h"
#include "app/removal/app_bundle.h"
#include "app/work_threads.h"
#include "platform/fs/fs.h"
#include "platform/text/text.h"

#include <charconv>
#include <iostream>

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

void append_number(std::string& out, std::uint64_t n) {
    char buf[24];
    out.append(buf, std::to_chars(buf, buf + sizeof buf, n).ptr);
}

// One object on one line, keys in the order the other commands' JSON has them (sorted). The rows
// are written as they are read from the table, a buffer at a time, so a bundle of a million
// files costs no second copy of its table.
void print_json(const AnalysisResults& r, const std::string& size,
                const std::vector<std::string>& fetched, const AnalysisRows& table) {
    std::string out;
    out.append("{\"bytes\":");
    append_number(out, r.bytes);
    out.append(",\"difficulty\":");
    append_json_string(out, r.word);
    out.append(",\"files\":");
    append_number(out, r.files);
    out.append(",\"folders\":");
    append_number(out, r.folders);
    out.append(",\"instruction_files\":[");
    for (std::size_t i = 0; i < fetched.size(); ++i) {
        out.append(i == 0 ? "" : ",");
        append_json_string(out, fetched[i]);
    }
    out.append("],\"rank\":");
    append_number(out, r.rank);
    out.append(",\"rows\":[");
    constexpr std::size_t kFlushAt = 256 * 1024;
    // The rows of one folder follow each other: its text is written once and copied after.
    const std::string* folder = nullptr;
    std::string folder_json;
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (const std::string& path = table.FilePath(i); &path != folder) {
            folder = &path;
            folder_json.clear();
            append_json_string(folder_json, path);
        }
        out.append(i == 0 ? "{\"FileName\":" : ",{\"FileName\":");
        append_json_string(out, table.FileName(i));
        out.append(",\"FilePath\":");
        out.append(folder_json);
        out.append(",\"FileSize\":");
        append_json_string(out, table.FileSize(i));
        out.push_back('}');
        if (out.size() >= kFlushAt) {
            std::cout.write(out.data(), static_cast<std::streamsize>(out.size()));
            out.clear();
        }
    }
    out.append("],\"size\":");
    append_json_string(out, size);
    out.append("}\n");
    std::cout.write(out.data(), static_cast<std::streamsize>(out.size()));
}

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

    // Only the application at path is read: nothing of the analysis needs the others.
    const Form_Pelm_Controller controller;
    const AppRecord selected = controller.fun_GetInstalledApp_ByPath(*path);
    std::vector<AppRecord> list{selected};
    const std::size_t index = 0;
    if (!selected) {
        std::cerr << "clearvane-cli: no installed application at " << escape_field(*path) << "\n";
        return 1;
    }

    ResultsView view;
    InlineMainQueue queue;
    const std::string contents = main_bundle_contents_path();
    AnalysisPipeline analysis(view, queue, contents, fs::home_directory(), work_threads());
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
        print_json(r, size, fetched, analysis.mpr_marray_InstalledAppFiles);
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
