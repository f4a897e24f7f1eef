// clearvane-cli analyse PATH: the analysis of one installed application, as the window would run
// it, with its figures, its difficulty and why, and the instruction files it fetched.
#include "app/cli/analyse.h"

#include "app/analysis/analysis.h"
#include "app/cli/cli_common.h"
#include "app/inventory/main_controller.h"
#include "app/lib_funs_util.h"
#include "app/lib_gValue.h"
#include "app/removal/app_bundle.h"
#include "app/work_threads.h"
#include "platform/fs/fs.h"
#include "platform/text/text.h"

#include <algorithm>
#include <charconv>
#include <iostream>
#include <nlohmann/json.hpp>

namespace cv::cli {
namespace {

constexpr const char* kUsage = "usage: clearvane-cli analyse PATH [--json|--json-lines]\n";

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

// The rows as JSON objects, each {"name", "path" (absolute), "size", "size_bytes"}, written as
// they are read from the table a buffer at a time, so a bundle of a million files costs no second
// copy of its table. separator goes between two rows.
void print_rows(const std::string& install_path, const AnalysisRows& table,
                std::string_view separator, std::string& out) {
    constexpr std::size_t kFlushAt = 256 * 1024;
    // The rows of one folder follow each other: the text before their names is made once. The
    // table shows a folder below ".." for the install path. A folder ends with '/', so its text
    // and a name's can be escaped apart.
    const std::string* folder = nullptr;
    std::string path_opening;
    std::string name_text;
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (const std::string& shown = table.FilePath(i); &shown != folder) {
            folder = &shown;
            path_opening = "\",\"path\":\"";
            append_json_chars(path_opening,
                              shown.starts_with("..") ? install_path + shown.substr(2) : shown);
            path_opening.push_back('/');
        }
        name_text.clear();
        append_json_chars(name_text, table.FileName(i));
        out.append(i == 0 ? "" : separator);
        out.append("{\"name\":\"");
        out.append(name_text);
        out.append(path_opening);
        out.append(name_text);
        // The size text is digits, a full stop, a space and a unit: nothing to escape.
        out.append("\",\"size\":\"");
        lib_funs_util::fun_File_AppendSizeStr(table.bytes(i), out);
        out.append("\",\"size_bytes\":");
        append_number(out, table.bytes(i));
        out.push_back('}');
        if (out.size() >= kFlushAt) {
            std::cout.write(out.data(), static_cast<std::streamsize>(out.size()));
            out.clear();
        }
    }
}

} // namespace

int run_analyse(const std::vector<std::string_view>& args) {
    Opening opened;
    const AppRecord selected =
        open_on_record({"analyse", "the PATH of an installed application", kUsage}, args, opened);
    if (!selected) {
        return opened.status;
    }
    const Form form = opened.form;
    const std::string& path = opened.path;
    // Only the application at path is read: nothing of the analysis needs the others.
    std::vector<AppRecord> list{selected};
    const std::size_t index = 0;

    ResultsView view;
    InlineMainQueue queue;
    const std::string contents = main_bundle_contents_path();
    AnalysisPipeline analysis(view, queue, contents, fs::home_directory(), work_threads());
    analysis.mpr_pro_GCD_RunAnalysis(selected, list, index);

    const std::string& plan_folder = analysis.plan_folder();
    std::vector<std::string> fetched;
    for (const std::string* name : {&lib_gValue::SELED_APP_REMOVALCML_SAVETOFILE(),
                                    &lib_gValue::SELED_APP_REMOVALCML_ALL_SAVETOFILE(),
                                    &lib_gValue::SELED_APP_REMOVALCML_SHELL_SAVETOFILE()}) {
        if (!plan_folder.empty() &&
            fs::exists_no_follow(text::append_path_component(plan_folder, *name))) {
            fetched.push_back(*name);
        }
    }
    const AnalysisResults& r = view.results_;
    const std::string size = lib_funs_util::fun_File_SizeToStr(r.bytes);
    const std::string& reason = r.reason;
    // The figures stand either way; a plan that could not be written fails the command.
    const auto finish = [&] {
        if (!std::cout) {
            return kError;
        }
        if (!r.plan_error.empty()) {
            std::cerr << "clearvane-cli: " << r.plan_error << "\n";
            return kPlanNotWritten;
        }
        return kOk;
    };
    if (form == Form::Text) {
        std::cout << "Name: " << escape_field(selected->mpu_str_Name()) << '\n'
                  << "Path: " << escape_field(path) << '\n'
                  << "Folders: " << r.folders << '\n'
                  << "Files: " << r.files << '\n'
                  << "Size: " << size << " (" << r.bytes << " bytes)\n"
                  << "Rank: " << r.rank << '\n'
                  << "Difficulty: " << r.word << '\n'
                  << "Why: " << reason << '\n';
        if (fetched.empty()) {
            std::cout << "Instruction files: none (the removal database has no instructions for "
                         "it)\n";
        } else {
            std::cout << "Instruction files:";
            for (const std::string& name : fetched) {
                std::cout << ' ' << name;
            }
            std::cout << '\n';
        }
        std::cout << "Plan: " << (r.plan_file.empty() ? "none" : escape_field(r.plan_file)) << '\n';
        std::cout.flush();
        return finish();
    }

    const nlohmann::json head = {{"name", text_or_null(selected->mpu_str_Name())},
                                 {"path", path},
                                 {"bundle_id", text_or_null(selected->mpu_str_Publisher())},
                                 {"folders", r.folders},
                                 {"files", r.files},
                                 {"size_bytes", r.bytes},
                                 {"size", size},
                                 {"rank", r.rank},
                                 {"difficulty", r.word},
                                 {"difficulty_reason", reason},
                                 {"instruction_files", fetched},
                                 {"plan", text_or_null(r.plan_file)}};
    const AnalysisRows& table = analysis.mpr_marray_InstalledAppFiles;
    std::string out;
    if (form == Form::Json) {
        // The figures, then the rows as the object's last key.
        const std::string opening = json_text(head);
        out.append(opening, 0, opening.size() - 1);
        out.append(",\"rows\":[");
        print_rows(path, table, ",", out);
        out.append("]}\n");
    } else {
        print_rows(path, table, "\n", out);
        out.append(table.empty() ? "" : "\n");
        out.append(json_text(head));
        out.push_back('\n');
    }
    std::cout.write(out.data(), static_cast<std::streamsize>(out.size()));
    std::cout.flush();
    return finish();
}

} // namespace cv::cli
