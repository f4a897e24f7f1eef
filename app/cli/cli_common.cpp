#include "app/cli/cli_common.h"

#include "shared/safety.h"

#include <iostream>

namespace cv::cli {

std::string escape_field(std::string_view s) {
    return printable(s);
}

void print_json_line(const nlohmann::json& j) {
    std::cout << j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

} // namespace cv::cli
