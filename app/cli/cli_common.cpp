#include "app/cli/cli_common.h"

#include "platform/text/text.h"

#include <algorithm>
#include <iostream>

namespace cv::cli {

std::string escape_field(std::string_view s) {
    return text::printable(s);
}

void print_json_line(const nlohmann::json& j) {
    std::cout << j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

void append_json_string(std::string& out, std::string_view s) {
    const bool plain = std::all_of(
        s.begin(), s.end(), [](char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; });
    if (plain) {
        out.push_back('"');
        out.append(s);
        out.push_back('"');
        return;
    }
    out += nlohmann::json(std::string(s))
               .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

AppRecord find_installed(Form_Pelm_Controller& controller, const std::string& path,
                         std::size_t& index) {
    std::vector<AppRecord>& list = controller.mpu_array_TargetInstalledAppInfo;
    const auto is_it = [&](const AppRecord& r) { return r->mpu_str_InstallPath() == path; };
    index = list.size();
    if (auto it = std::find_if(list.begin(), list.end(), is_it); it != list.end()) {
        index = static_cast<std::size_t>(it - list.begin());
        return *it;
    }
    // Hidden applications are handled too; they have no place in the list.
    AppRecord found;
    for (const auto& [name, record] : controller.mpu_dic_AllTargetInstalledAppInfo) {
        if (is_it(record)) {
            found = record;
        }
    }
    return found;
}

std::string without_trailing_slashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

} // namespace cv::cli
