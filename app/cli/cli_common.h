// Output helpers shared by the commands of clearvane-cli.
#pragma once

#include "app/main_controller.h"

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace cv::cli {

// Texts from bundles and the file system may hold tabs, line feeds or other control characters:
// each field stays on its line and the columns stay apart (as "\x09"; a backslash as "\x5c").
std::string escape_field(std::string_view s);

// One JSON object on one line; invalid UTF-8 is replaced rather than refused.
void print_json_line(const nlohmann::json& j);

// Appends s as a JSON string, invalid UTF-8 replaced as print_json_line does; plain ASCII, the
// usual case, is copied as it stands.
void append_json_string(std::string& out, std::string_view s);

// The scanned record installed at path (the list first, then the hidden ones of the name map),
// or none; index is its place in the list, or the list's size when it is not listed.
AppRecord find_installed(Form_Pelm_Controller& controller, const std::string& path,
                         std::size_t& index);

// The path as given, without trailing slashes.
std::string without_trailing_slashes(std::string path);

} // namespace cv::cli
