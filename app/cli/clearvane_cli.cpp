// clearvane-cli: the application's core for scripts, administrators and tests.
#include "app/cli/analyse.h"
#include "app/cli/cli_common.h"
#include "app/cli/helper.h"
#include "app/cli/leftovers.h"
#include "app/cli/remove.h"
#include "app/main_controller.h"

#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace {

constexpr int kUsageError = 2;

constexpr const char* kRemoveHelp =
    "remove analyses the application at PATH, asks for confirmation on the terminal (unless\n"
    "--yes), stops its running copies, has the Removal Engine remove what needs administrator\n"
    "rights, removes the rest in your own rights, and then looks at the disk. Each step and each\n"
    "item is printed as it happens; the last lines say what became of the application.\n\n";

constexpr const char* kCostHelp =
    "list scans every application; it asks the vendor's service for its list of malicious\n"
    "applications only with --untrusted, which adds a last column (\"untrusted\" or empty; in\n"
    "JSON the field \"untrusted\") and waits for that download (10 seconds at most).\n"
    "analyse and leftovers read only the application at PATH, however many are installed, and\n"
    "never the malware list. What leftovers reports needs the other installed applications as\n"
    "well: their identifiers decide what they claim and so keep. remove scans every application:\n"
    "the Adobe and Autodesk family counters it reports need all of them.\n\n";

constexpr const char* kUsage =
    "usage: clearvane-cli list [--apple-only] [--search TEXT] [--untrusted] "
    "[--json]\n"
    "       clearvane-cli analyse PATH [--json]\n"
    "       clearvane-cli leftovers PATH [--json]\n"
    "       clearvane-cli remove PATH [--yes] [--json]\n"
    "       clearvane-cli helper delete|killself|install|uninstall|need-install|need-reload\n";

int usage_error(const std::string& message) {
    std::cerr << "clearvane-cli: " << message << "\n" << kUsage;
    return kUsageError;
}

nlohmann::json to_json(const cv::lib_TargetInstalledAppInfo& record) {
    nlohmann::json j = nlohmann::json::object();
    for (std::string_view key : cv::lib_TargetInstalledAppInfo::keys()) {
        const auto value = record.valueForKey(key);
        nlohmann::json& field = j[std::string(key)];
        if (const auto* text = std::get_if<std::string>(&value)) {
            field = *text;
        } else if (const auto* count = std::get_if<std::uint64_t>(&value)) {
            field = *count;
        } else if (const auto* image = std::get_if<cv::Image>(&value); image && *image) {
            field = (*image)->path;
        } else {
            field = nullptr;
        }
    }
    return j;
}

// A scan that leaves the malware list alone: nothing waits on the network.
class OfflineController : public cv::Form_Pelm_Controller {
protected:
    void malware_list_wanted() override {}
};

int run_list(const std::vector<std::string_view>& args) {
    bool apple_only = false;
    bool json = false;
    bool untrusted = false;
    std::string search;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--apple-only") {
            apple_only = true;
        } else if (args[i] == "--json") {
            json = true;
        } else if (args[i] == "--untrusted") {
            untrusted = true;
        } else if (args[i] == "--search") {
            if (i + 1 >= args.size()) {
                return usage_error("--search needs a text");
            }
            search = args[++i];
        } else {
            return usage_error("unknown option for list: " + std::string(args[i]));
        }
    }
    OfflineController offline;
    cv::Form_Pelm_Controller online;
    cv::Form_Pelm_Controller& controller = untrusted ? online : offline;
    controller.fun_GetInstalledApps(apple_only, search);
    std::unordered_set<std::string> marked;
    for (const auto& entry : controller.mpu_marray_UntrustedApps) {
        marked.insert(entry.app_name);
    }
    for (const cv::AppRecord& record : controller.mpu_array_TargetInstalledAppInfo) {
        const bool is_marked = marked.contains(record->mpu_str_Name());
        if (json) {
            nlohmann::json line = to_json(*record);
            if (untrusted) {
                line["untrusted"] = is_marked;
            }
            cv::cli::print_json_line(line);
            continue;
        }
        std::cout << cv::cli::escape_field(record->mpu_str_Name()) << '\t'
                  << cv::cli::escape_field(record->mpu_str_Version()) << '\t'
                  << cv::cli::escape_field(record->mpu_str_Publisher()) << '\t'
                  << cv::cli::escape_field(record->mpu_str_Classification()) << '\t'
                  << cv::cli::escape_field(record->mpu_str_InstalledTime()) << '\t'
                  << cv::cli::escape_field(record->mpu_str_InstallPath());
        if (untrusted) {
            std::cout << '\t' << (is_marked ? "untrusted" : "");
        }
        std::cout << '\n';
    }
    std::cout.flush();
    return std::cout ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.empty()) {
        return usage_error("no command given");
    }
    const std::vector<std::string_view> rest(args.begin() + 1, args.end());
    if (args[0] == "list") {
        return run_list(rest);
    }
    if (args[0] == "helper") {
        return cv::cli::run_helper(rest);
    }
    if (args[0] == "leftovers") {
        return cv::cli::run_leftovers(rest);
    }
    if (args[0] == "analyse") {
        return cv::cli::run_analyse(rest);
    }
    if (args[0] == "remove") {
        return cv::cli::run_remove(rest);
    }
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        std::cout << kUsage << "\n" << kCostHelp << kRemoveHelp << cv::cli::kRemoveStatuses;
        return 0;
    }
    return usage_error("unknown command: " + std::string(args[0]));
}
