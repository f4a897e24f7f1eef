// Output helpers shared by the commands of clearvane-cli.
#pragma once

#include "app/cli/statuses.h"
#include "app/inventory/main_controller.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cv::cli {

// Texts from bundles and the file system may hold tabs, line feeds or other control characters:
// each field stays on its line and the columns stay apart (as "\x09"; a backslash as "\x5c").
std::string escape_field(std::string_view s);

// How a command prints: text for people, one JSON document, or one JSON object per line.
enum class Form { Text, Json, JsonLines };

// Takes --json or --json-lines into form; answers whether arg was one of them.
bool take_form_option(std::string_view arg, Form& form);

// One JSON value as text on no more than one line; invalid UTF-8 is replaced rather than refused.
std::string json_text(const nlohmann::json& j);

// One JSON object on one line.
void print_json_line(const nlohmann::json& j);

// Appends s as a JSON string, invalid UTF-8 replaced as print_json_line does; plain ASCII, the
// usual case, is copied as it stands.
void append_json_string(std::string& out, std::string_view s);

// The same without the quotes, for a string written in parts that each end on a whole character.
void append_json_chars(std::string& out, std::string_view s);

// Objects one by one, as they come: a JSON array in the Json form (written as it goes, so that
// nothing is held), one line each in the JsonLines form.
class JsonItems {
public:
    explicit JsonItems(Form form) : form_(form) {}
    void begin();
    void add(const nlohmann::json& item);
    // An object already written as JSON text on one line; gathered into large writes.
    void add_text(std::string_view object);
    void end();

private:
    void flush();

    Form form_;
    bool first_ = true;
    std::string pending_;
};

// A record's text field for JSON: its value, or null where it holds "N/A" or nothing.
nlohmann::json text_or_null(const std::string& text);

// Appends the installed-app record as one JSON object under its public keys, with the key
// "untrusted" when that is given: the text nlohmann::json writes for the same object (its keys in
// order, no spaces, invalid UTF-8 replaced), made without building one, as a list of tens of
// thousands of records is written.
void append_record_json(std::string& out, const lib_TargetInstalledAppInfo& record,
                        std::optional<bool> untrusted);

// The path of an application as given on the command line, made absolute (a relative one against
// the working folder, its folder resolved), without trailing slashes; or, with its message
// printed, the status that says why it names no application's folder: nothing there, a file, a
// folder that is no bundle, a link, or Clearvane itself.
struct AppPath {
    std::string path;
    int status = kOk;
};
AppPath app_path_argument(std::string_view arg);

// The opening of a command on one application: PATH and the output form from its arguments, each
// other option offered first to more (which answers whether it took args[i], and may step i over
// the words it takes as well), then, once after_arguments (when given) answers kOk, PATH as
// app_path_argument takes it. status is kOk, or the status to end with, its message printed.
struct Opening {
    std::string path;
    Form form = Form::Text;
    int status = kOk;
};
struct CommandWords {
    std::string_view name;  // "analyse"
    std::string_view needs; // what the command says is missing without PATH
    std::string_view usage; // the usage lines, each ending in a line feed
};
using MoreOption = std::function<bool(const std::vector<std::string_view>& args, std::size_t& i)>;
Opening open_command(const CommandWords& words, const std::vector<std::string_view>& args,
                     const MoreOption& more = {}, const std::function<int()>& after_arguments = {});

// The same opening, then the record of the application at PATH alone, as the inventory reads it:
// none, with opened.status set and its message printed, when the opening failed or the inventory
// does not list the bundle.
AppRecord open_on_record(const CommandWords& words, const std::vector<std::string_view>& args,
                         Opening& opened);

// The scanned record installed at path (the list first, then the hidden ones of the name map),
// or none; index is its place in the list, or the list's size when it is not listed.
AppRecord find_installed(Form_Pelm_Controller& controller, const std::string& path,
                         std::size_t& index);

// The message and status for a bundle the inventory does not list.
int not_installed(const std::string& path);

// Reads one answer from the terminal: true for "yes" or "y" in any case, false for anything
// else or nothing.
bool answered_yes();

// The --log file: opens it (see fs::AppendFile) for every later log_action, or answers why not.
std::optional<std::string> open_action_log(const std::string& path);

// Appends one line to the --log file, when one is open: the time (UTC), the process, the user
// and what was done with its status; tabs and line feeds in what are escaped. Answers false
// when the line could not be written.
bool log_action(std::string_view what, int status);

// The path as given, without trailing slashes.
std::string without_trailing_slashes(std::string path);

} // namespace cv::cli
