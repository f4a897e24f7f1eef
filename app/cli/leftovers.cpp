#include "app/cli/leftovers.h"

#include "app/cli/cli_common.h"
#include "app/main_controller.h"
#include "platform/diskio/diskio.h"
#include "platform/fs/fs.h"
#include "shared/lib_funs_AppExtendDelete.h"

#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace cv::cli {
namespace {

constexpr const char* kUsage = "usage: clearvane-cli leftovers PATH [--json]\n";

// What the item holds: its own size for a file, its files' for a folder; links add nothing.
std::uint64_t item_size(const std::string& path) {
    const auto attributes = fs::attributes(path);
    if (!attributes) {
        return 0;
    }
    if (attributes->type == fs::FileType::Directory) {
        return diskio::regular_files_size(path);
    }
    return attributes->type == fs::FileType::Regular ? attributes->size : 0;
}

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

    // The application at path alone; the finder reads the other installed applications'
    // identifiers itself, for what they claim.
    const Form_Pelm_Controller controller;
    const AppRecord record = controller.fun_GetInstalledApp_ByPath(*path);
    const AppRecord* found = record ? &record : nullptr;
    if (found == nullptr) {
        std::cerr << "clearvane-cli: no installed application at " << escape_field(*path) << "\n";
        return 1;
    }

    // The removal's own finder, so that this is what a removal takes.
    for (const SweepFinding& f : lib_funs_AppExtendDelete::fun_AppExtendDelete_Leftovers(
             (*found)->mpu_str_InstallPath(), (*found)->mpu_str_Name(),
             (*found)->mpu_str_Publisher())) {
        const std::uint64_t size = item_size(f.path);
        if (json) {
            nlohmann::json line = {
                {"path", f.path},
                {"sweep", f.sweep},
                {"reason",
                 {{"key", f.reason.key}, {"rule", f.reason.rule}, {"place", f.reason.place}}},
                {"size", size}};
            if (f.kept) {
                line["kept"] = *f.kept;
            }
            print_json_line(line);
        } else {
            std::cout << escape_field(f.path) << '\t' << f.sweep << '\t' << f.reason.rule << ' '
                      << escape_field(f.reason.key) << " in " << escape_field(f.reason.place)
                      << '\t' << size;
            if (f.kept) {
                std::cout << '\t' << escape_field(*f.kept);
            }
            std::cout << '\n';
        }
    }
    std::cout.flush();
    return std::cout ? 0 : 1;
}

} // namespace cv::cli
