// Output helpers shared by the commands of clearvane-cli.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace cv::cli {

// Texts from bundles and the file system may hold tabs, line feeds or other control characters:
// each field stays on its line and the columns stay apart (as "\x09"; a backslash as "\x5c").
std::string escape_field(std::string_view s);

// One JSON object on one line; invalid UTF-8 is replaced rather than refused.
void print_json_line(const nlohmann::json& j);

} // namespace cv::cli
