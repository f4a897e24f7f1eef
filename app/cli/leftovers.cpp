#include "app/cli/leftovers.h"

#include "app/cli/cli_common.h"
#include "app/main_controller.h"
#include "shared/lib_funs_AppExtendDelete.h"

#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace cv::cli {
namespace {

constexpr const char* kUsage = "usage: clearvane-cli leftovers PATH [--json]\n";

} // namespace

int run_leftovers(const std::vector<std::string_view>& args) {
    std::optional<std::string> path;
    bool json = false;
    for (const std::string_view arg : args) {
        if (arg == "--json") {
            json = true;
        } else if (!arg.starts_with("--") && !path) {
            path = std::string(arg);
        } else {
            std::cerr << "clearvane-cli: unexpected argument for leftovers: " << arg << "\n"
                      << kUsage;
            return 2;
        }
    }
    if (!path || path->empty()) {
        std::cerr << "clearvane-cli: leftovers needs the install path of an application\n"
                  << kUsage;
        return 2;
    }

    Form_Pelm_Controller controller;
    controller.fun_GetInstalledApps(false, "");
    const AppRecord* found = nullptr;
    for (const AppRecord& record : controller.mpu_array_TargetInstalledAppInfo) {
        if (record->mpu_str_InstallPath() == *path) {
            found = &record;
            break;
        }
    }
    if (found == nullptr) {
        std::cerr << "clearvane-cli: no installed application at " << escape_field(*path) << "\n";
        return 1;
    }

    const SweepFindings findings = lib_funs_AppExtendDelete::fun_AppExtendDelete_Leftovers(
        (*found)->mpu_str_InstallPath(), (*found)->mpu_str_Name(), (*found)->mpu_str_Publisher());
    for (const SweepFinding& f : findings) {
        if (json) {
            print_json_line({{"path", f.path}, {"sweep", f.sweep}});
        } else {
            std::cout << escape_field(f.path) << '\t' << f.sweep << '\n';
        }
    }
    std::cout.flush();
    return std::cout ? 0 : 1;
}

} // namespace cv::cli
