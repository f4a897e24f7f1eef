/*
 * Reads command arguments, checks the path they name, finds its application record and writes
 * results as JSON or plain text. An argument list goes through open_command, which settles the
 * output form and hands the one path to app_path_argument; open_on_record then looks that path up.
 * Refusals are printed to standard error where they are found, so callers only pass the status on.
 * JSON text goes to standard output through JsonItems, which needs begin(), then the items, then
 * end(). The action log is shared state of the whole process: log_action writes nothing until
 * open_action_log has succeeded.
 */
#include "app/cli/cli_common.h"

#include "app/removal/app_bundle.h"
#include "platform/diskio/diskio.h"
#include "platform/fs/fs.h"
#include "platform/process/process.h"
#include "platform/securefs/securefs.h"
#include "platform/text/text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <iostream>

namespace cv::cli {
namespace {

// The size test comes first because stepping back from the end of a shorter string would leave it.
// The casts matter as std::tolower is undefined for negative char values.
bool ends_with_ci(std::string_view s, std::string_view end) {
    return s.size() >= end.size() &&
           std::equal(end.begin(), end.end(), s.end() - static_cast<std::ptrdiff_t>(end.size()),
                      [](char a, char b) {
                          return std::tolower(static_cast<unsigned char>(a)) ==
                                 std::tolower(static_cast<unsigned char>(b));
                      });
}

void append_null(std::string& out) {
    out.append("null");
}

void append_number(std::string& out, std::uint64_t n) {
    // The largest 64-bit value has 20 digits, so the conversion always fits and ec needs no check.
    std::array<char, 24> digits{};
    const auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), n);
    out.append(digits.data(), end);
}

// A record's text field: its value, or null where it holds "N/A" or nothing.
void append_text_or_null(std::string& out, const std::string& text) {
    if (text.empty() || text == "N/A") {
        append_null(out);
    } else {
        append_json_string(out, text);
    }
}

// A count the record holds as text, or null where it holds none.
void append_count_or_null(std::string& out, const std::string& text) {
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // The whole text must be digits: "1,234" stops at the comma and gives null, as does a number
    // too large for 64 bits.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
        append_null(out);
    } else {
        append_number(out, n);
    }
}

void append_image_path(std::string& out, const Image& image) {
    if (image) {
        append_json_string(out, image->path);
    } else {
        append_null(out);
    }
}

AppPath refused(std::string path, int status, const std::string& why) {
    std::cerr << "clearvane-cli: " << escape_field(path) << ": " << why << "\n";
    return {std::move(path), status};
}

} // namespace

std::string statuses_help() {
    constexpr std::size_t kWidth = 98;
    std::string out = "exit statuses:\n";
    for (const StatusRow& row : kStatuses) {
        // Padding makes the prefix five characters for one or two digits, "   7 " or "  12 ", so
        // that meanings start in the same column.
        std::string line = (row.status < 10 ? "   " : "  ") + std::to_string(row.status) + " ";
        std::string_view rest = row.meaning;
        // Words wrap under the meaning's first column.
        while (!rest.empty()) {
            const std::size_t space = rest.find(' ');
            const std::string_view word = rest.substr(0, space);
            // With 90 characters in the line, a word of 7 still fits (90 + 1 + 7 = 98) and one of
            // 8 wraps. The second test keeps a word that is too long by itself from leaving a line
            // with only the prefix before it.
            if (line.size() + 1 + word.size() > kWidth && line.size() > 6) {
                out += line + "\n";
                line = std::string(5, ' ');
            }
            line += " ";
            line += word;
            rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
        }
        out += line + "\n";
    }
    return out;
}

std::string escape_field(std::string_view s) {
    return text::printable(s);
}

// Leaves form alone and returns false for any other word, so the caller can try it as something
// else. If both options are given, the later one wins.
bool take_form_option(std::string_view arg, Form& form) {
    if (arg == "--json") {
        form = Form::Json;
    } else if (arg == "--json-lines") {
        form = Form::JsonLines;
    } else {
        return false;
    }
    return true;
}

std::string json_text(const nlohmann::json& j) {
    // An indent of -1 keeps the text on one line, which the JSON lines form relies on. The replace
    // handler matters for names that are not valid UTF-8: the default one would throw.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void print_json_line(const nlohmann::json& j) {
    std::cout << json_text(j) << '\n';
}

void JsonItems::begin() {
    if (form_ == Form::Json) {
        std::cout << '[';
    }
}

void JsonItems::add(const nlohmann::json& item) {
    // Text still waiting from add_text must go out first, or items added in the two ways would
    // change order.
    flush();
    if (form_ == Form::Json) {
        std::cout << (first_ ? "\n" : ",\n") << json_text(item);
    } else {
        print_json_line(item);
    }
    first_ = false;
}

// Takes an object already written as JSON and doesn't check it; in the lines form it must hold no
// raw line break. Text gathers until it reaches 256 KiB, so the last items may appear only when
// end() flushes.
void JsonItems::add_text(std::string_view object) {
    constexpr std::size_t kWrite = 256 * 1024;
    if (form_ == Form::Json) {
        pending_.append(first_ ? "\n" : ",\n");
        pending_.append(object);
    } else {
        pending_.append(object);
        pending_.push_back('\n');
    }
    first_ = false;
    if (pending_.size() >= kWrite) {
        flush();
    }
}

void JsonItems::flush() {
    std::cout.write(pending_.data(), static_cast<std::streamsize>(pending_.size()));
    pending_.clear();
}

void JsonItems::end() {
    flush();
    if (form_ == Form::Json) {
        // With no items the closing bracket follows the opening one directly, giving "[]";
        // otherwise it gets a line of its own.
        std::cout << (first_ ? "]\n" : "\n]\n");
    }
}

nlohmann::json text_or_null(const std::string& text) {
    if (text.empty() || text == "N/A") {
        return nullptr;
    }
    return text;
}

// Writes the object by hand, so a new key must be put in its sorted place and bring its own comma.
// An unset untrusted leaves the key out altogether instead of writing null.
void append_record_json(std::string& out, const lib_TargetInstalledAppInfo& record,
                        std::optional<bool> untrusted) {
    const std::string path = record.mpu_str_InstallPath();
    // 0 means not measured yet, never an empty bundle.
    const std::uint64_t size = record.mpu_ull_Size();
    // The keys in nlohmann::json's order (sorted), as the list has always been written.
    out.append("{\"analysed_size\":");
    append_text_or_null(out, record.mpu_str_Size());
    out.append(",\"bundle_id\":");
    append_text_or_null(out, record.mpu_str_Publisher());
    out.append(",\"family\":");
    append_text_or_null(out, record.mpu_str_Classification());
    out.append(",\"files\":");
    append_count_or_null(out, record.mpu_str_FileCount());
    out.append(",\"folders\":");
    append_count_or_null(out, record.mpu_str_DirCount());
    out.append(",\"icon\":");
    append_image_path(out, record.mpu_image_Icons());
    out.append(",\"installed\":");
    append_text_or_null(out, record.mpu_str_InstalledTime());
    out.append(",\"kind\":");
    out.append(ends_with_ci(path, ".prefPane") ? "\"preference_pane\"" : "\"application\"");
    out.append(",\"large_icon\":");
    append_image_path(out, record.mpu_image_LargeIcons());
    out.append(",\"name\":");
    append_text_or_null(out, record.mpu_str_Name());
    out.append(",\"path\":");
    append_json_string(out, path);
    out.append(",\"size\":");
    // The byte count decides for both size keys, so a size text the record may hold beside a zero
    // count is not shown.
    if (size == 0) {
        append_null(out);
    } else {
        append_text_or_null(out, record.mpu_str_ExactSize());
    }
    out.append(",\"size_bytes\":");
    if (size == 0) {
        append_null(out);
    } else {
        append_number(out, size);
    }
    if (untrusted) {
        out.append(",\"untrusted\":");
        out.append(*untrusted ? "true" : "false");
    }
    out.append(",\"version\":");
    append_text_or_null(out, record.mpu_str_Version());
    out.push_back('}');
}

// Turns the typed word into a path that may be worked on, or a status that tells which check
// refused it. The order of the checks decides which reason the user sees.
AppPath app_path_argument(std::string_view arg) {
    // A trailing slash would make the system follow a symbolic link, and "Foo.app/" would fail the
    // ending test further down.
    std::string path = without_trailing_slashes(std::string(arg));
    if (path.empty()) {
        return refused(path, kUsageError, "an empty path names no application");
    }
    if (path.front() != '/') {
        const auto cwd = fs::current_directory();
        if (!cwd) {
            return refused(path, kNoSuchPath, "the working folder cannot be named");
        }
        // The working folder is real already; resolving the rest makes "../Foo.app" plain.
        path = without_trailing_slashes(*cwd + "/" + path);
        // If the parent can't be resolved the joined path stays as it is, and the checks below
        // judge it. Absolute paths skip this step and keep the folders as typed.
        if (const auto resolved = securefs::resolve_parent(path)) {
            path = *resolved;
        }
    }
    const auto attributes = fs::attributes(path);
    if (!attributes) {
        return refused(path, kNoSuchPath, "no such file or folder");
    }
    // This must precede the folder test: an alias is an ordinary file, and would otherwise be
    // refused as a file without the hint to name the application itself.
    if (attributes->type == fs::FileType::SymbolicLink ||
        fs::is_symbolic_link_or_alias(path, *attributes)) {
        return refused(path, kPathIsLink,
                       "is a symbolic link or alias; give the path of the application itself");
    }
    if (attributes->type != fs::FileType::Directory) {
        return refused(path, kPathIsFile, "is a file, not an application's folder");
    }
    // Outside a bundle the program's folder is no application of its own.
    const std::string bundle = main_bundle_path();
    const std::string ours = securefs::real_path_or_same(bundle);
    const std::string real = securefs::real_path_or_same(path);
    // The added slash limits the match to things inside the bundle: for "/X/A.app" it catches
    // "/X/A.app/Contents" but not "/X/A.app.old". Both sides are resolved first, so another route
    // to the same folder still matches.
    if (ends_with_ci(bundle, ".app") && (real == ours || real.starts_with(ours + "/"))) {
        return refused(path, kPathIsClearvane,
                       "is Clearvane itself; Clearvane does not remove itself this way");
    }
    if (!ends_with_ci(path, ".app") && !ends_with_ci(path, ".prefPane")) {
        return refused(path, kNotABundle,
                       "is a folder but not an application (.app) or preference pane "
                       "(.prefPane)");
    }
    return {std::move(path), kOk};
}

namespace {

// Whether any of the eight bytes in word needs escaping in JSON or is not ASCII: a control
// character, '"', '\\', DEL or a byte of a longer character. Eight at a time, as row names are
// long and almost always plain.
bool needs_escape(std::uint64_t word) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    // Marks zero bytes: 0x00 - 0x01 borrows and sets the top bit, while ~v drops bytes that had it
    // set already. A borrow can also mark the byte above, but only when a lower byte is truly
    // zero, so the yes or no answer is exact.
    const auto has_zero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
    // The same trick with 0x20: a line feed gives 0x0a - 0x20 = 0xea, top bit set, while 'A' gives
    // 0x21 and passes.
    const std::uint64_t below_space = (word - kOnes * 0x20) & ~word & kHigh;
    // XOR turns each byte equal to the sought character into zero, which has_zero then finds.
    return ((word & kHigh) | below_space | has_zero(word ^ (kOnes * '"')) |
            has_zero(word ^ (kOnes * '\\')) | has_zero(word ^ (kOnes * 0x7f))) != 0;
}

bool plain(std::string_view s) {
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t word = 0;
        // Copying avoids an unaligned read. Byte order doesn't matter, since each byte gets the
        // same tests.
        std::memcpy(&word, s.data() + i, 8);
        if (needs_escape(word)) {
            return false;
        }
    }
    // Checks the up to seven bytes left over, by the same rule as needs_escape. Bytes from 0x80 up
    // fail whether char is signed (negative, below 0x20) or unsigned (above 0x7e).
    return std::all_of(s.begin() + static_cast<std::ptrdiff_t>(i), s.end(),
                       [](char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; });
}

} // namespace

// Appends the escaped characters without quotes, so a string can be built from pieces. Pieces must
// not be cut inside a multi-byte character, as each broken half would be replaced.
void append_json_chars(std::string& out, std::string_view s) {
    if (plain(s)) {
        out.append(s);
        return;
    }
    const std::string quoted = nlohmann::json(std::string(s))
                                   .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // Drops the library's own quotes: a"b comes back as the six characters "a\"b", of which the
    // middle four are kept.
    out.append(quoted, 1, quoted.size() - 2);
}

void append_json_string(std::string& out, std::string_view s) {
    out.push_back('"');
    append_json_chars(out, s);
    out.push_back('"');
}

Opening open_command(const CommandWords& words, const std::vector<std::string_view>& args,
                     const MoreOption& more, const std::function<int()>& after_arguments) {
    Opening out;
    std::optional<std::string_view> argument;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // The test itself handles the option, so the branch is empty. The form options are tried
        // before the command's own.
        if (take_form_option(arg, out.form) || (more && more(args, i))) {
        } else if (!argument && !arg.starts_with("--")) {
            // Only a leading "--" marks an option, so "-x" counts as a path, and a path that
            // starts with two dashes has to be given as "./--x.app". A second path is an error.
            argument = arg;
        } else {
            std::cerr << "clearvane-cli: unexpected argument for " << words.name << ": " << arg
                      << "\n"
                      << words.usage;
            out.status = kUsageError;
            return out;
        }
    }
    if (!argument) {
        std::cerr << "clearvane-cli: " << words.name << " needs " << words.needs << "\n"
                  << words.usage;
        out.status = kUsageError;
        return out;
    }
    // Runs once the words are known to be right but before the path is looked at; a status other
    // than kOk ends the command there.
    if (after_arguments) {
        if (const int status = after_arguments(); status != kOk) {
            out.status = status;
            return out;
        }
    }
    AppPath path = app_path_argument(*argument);
    out.path = std::move(path.path);
    out.status = path.status;
    return out;
}

// On a null result opened.status tells why and the message is already printed, so the caller just
// returns that status.
AppRecord open_on_record(const CommandWords& words, const std::vector<std::string_view>& args,
                         Opening& opened) {
    opened = open_command(words, args);
    if (opened.status != kOk) {
        return nullptr;
    }
    const Form_Pelm_Controller controller;
    AppRecord record = controller.fun_GetInstalledApp_ByPath(opened.path);
    if (!record) {
        opened.status = not_installed(opened.path);
    }
    return record;
}

AppRecord find_installed(Form_Pelm_Controller& controller, const std::string& path,
                         std::size_t& index) {
    std::vector<AppRecord>& list = controller.mpu_array_TargetInstalledAppInfo;
    // Paths must match exactly, letter case included. Neither collection may hold a null record,
    // as each is dereferenced.
    const auto is_it = [&](const AppRecord& r) { return r->mpu_str_InstallPath() == path; };
    // The list's size stands for "not in the list". A hidden application returns a record with
    // this index, so callers must check it before indexing.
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

int not_installed(const std::string& path) {
    std::cerr << "clearvane-cli: " << escape_field(path)
              << ": is not an installed application that Clearvane lists";
    if (!text::is_valid_utf8(path)) {
        std::cerr << ": its name is not UTF-8 text, and Clearvane lists no application whose "
                     "path a removal plan could not name";
    }
    std::cerr << "\n";
    return kError;
}

namespace {

// The log lives inside a function so that it is built on first use, and stays empty until one is
// opened.
std::optional<fs::AppendFile>& action_log() {
    static std::optional<fs::AppendFile> log;
    return log;
}

} // namespace

// Returns nothing on success and the error's message on failure. A failed call leaves a log opened
// earlier in place.
std::optional<std::string> open_action_log(const std::string& path) {
    auto opened = fs::AppendFile::open(path);
    if (!opened) {
        return opened.error().message;
    }
    action_log().emplace(std::move(*opened));
    return std::nullopt;
}

// Having no log counts as success; false means that a line should have been written and could not
// be.
bool log_action(std::string_view what, int status) {
    const auto& log = action_log();
    if (!log) {
        return true;
    }
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    char stamp[32] = "";
    // If the time can't be converted the stamp stays empty and the action is logged all the same.
    if (::gmtime_r(&now, &utc) != nullptr) {
        (void)std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    }
    std::string line = std::string(stamp) +
                       " clearvane-cli uid=" + std::to_string(process::current_user()) + " " +
                       escape_field(what) + " -> status " + std::to_string(status) + "\n";
    return log->append(line).ok();
}

bool answered_yes() {
    std::string answer;
    // End of input counts as no, so a run without anyone to answer does not go ahead.
    if (!std::getline(std::cin, answer)) {
        return false;
    }
    std::transform(answer.begin(), answer.end(), answer.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The match is exact apart from letter case: "YES" agrees, but " yes" with a space does not.
    return answer == "yes" || answer == "y";
}

std::string without_trailing_slashes(std::string path) {
    // Stops at one character so that "/" or "///" stays the root instead of becoming empty; an
    // empty path stays empty.
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

} // namespace cv::cli
