/*
 * Checks what the user typed and shapes what the commands print. A path goes through
 * app_path_argument, which makes it absolute and refuses what is no application; find_installed
 * then compares it, character for character, with the scanned records. Records become JSON in
 * record_json and leave through json_text, either singly or through JsonItems, which needs begin,
 * add and end in that order. append_json_string builds the same kind of JSON text directly in a
 * string. Refusals print to standard error and give the caller a status to return.
 */
#include "app/cli/cli_common.h"

#include "app/removal/app_bundle.h"
#include "platform/fs/fs.h"
#include "platform/securefs/securefs.h"
#include "platform/text/text.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <iostream>

namespace cv::cli {
namespace {

// The size test comes first, so that the step back from the end stays inside s.
bool ends_with_ci(std::string_view s, std::string_view end) {
    return s.size() >= end.size() &&
           std::equal(end.begin(), end.end(), s.end() - static_cast<std::ptrdiff_t>(end.size()),
                      [](char a, char b) {
                          // The casts are needed because std::tolower is undefined for a negative
                          // char, which a byte of a non-ASCII name can be.
                          return std::tolower(static_cast<unsigned char>(a)) ==
                                 std::tolower(static_cast<unsigned char>(b));
                      });
}

nlohmann::json count_or_null(const std::string& text) {
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // from_chars stops at the first character that is no digit and still reports success, so the
    // end is tested too: "12" gives 12, while "1,204", "N/A" and a number beyond 64 bits give
    // null.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
        return nullptr;
    }
    return n;
}

nlohmann::json image_path(const Image& image) {
    return image ? nlohmann::json(image->path) : nlohmann::json(nullptr);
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
        // Blanks and number fill five columns, for one digit or two, which is the width of the
        // blank start of a wrapped line below.
        std::string line = (row.status < 10 ? "   " : "  ") + std::to_string(row.status) + " ";
        std::string_view rest = row.meaning;
        // Words wrap under the meaning's first column.
        while (!rest.empty()) {
            const std::size_t space = rest.find(' ');
            const std::string_view word = rest.substr(0, space);
            // A line longer than 6 already holds a word. Without that test, a word too wide for
            // kWidth would first push out a line with no text.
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
    // With the library's default handler, dump would throw on invalid UTF-8.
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
    if (form_ == Form::Json) {
        // The separator goes before an item, as add cannot know whether another follows. If none
        // is added, end closes the bracket at once and the output is "[]".
        std::cout << (first_ ? "\n" : ",\n") << json_text(item);
    } else {
        print_json_line(item);
    }
    first_ = false;
}

void JsonItems::end() {
    if (form_ == Form::Json) {
        std::cout << (first_ ? "]\n" : "\n]\n");
    }
}

nlohmann::json text_or_null(const std::string& text) {
    if (text.empty() || text == "N/A") {
        return nullptr;
    }
    return text;
}

nlohmann::json record_json(const lib_TargetInstalledAppInfo& record) {
    const std::string path = record.mpu_str_InstallPath();
    // A size of 0 makes both size_bytes and size null. Mind the names: size comes from
    // mpu_str_ExactSize, while mpu_str_Size goes under analysed_size.
    const std::uint64_t size = record.mpu_ull_Size();
    return {
        {"name", text_or_null(record.mpu_str_Name())},
        {"path", path},
        {"bundle_id", text_or_null(record.mpu_str_Publisher())},
        {"version", text_or_null(record.mpu_str_Version())},
        {"kind", ends_with_ci(path, ".prefPane") ? "preference_pane" : "application"},
        {"family", text_or_null(record.mpu_str_Classification())},
        {"installed", text_or_null(record.mpu_str_InstalledTime())},
        // 0 means not measured yet, never an empty bundle.
        {"size_bytes", size == 0 ? nlohmann::json(nullptr) : nlohmann::json(size)},
        {"size", size == 0 ? nlohmann::json(nullptr) : text_or_null(record.mpu_str_ExactSize())},
        {"analysed_size", text_or_null(record.mpu_str_Size())},
        {"folders", count_or_null(record.mpu_str_DirCount())},
        {"files", count_or_null(record.mpu_str_FileCount())},
        {"icon", image_path(record.mpu_image_Icons())},
        {"large_icon", image_path(record.mpu_image_LargeIcons())},
    };
}

// The first test that fails decides the message and status, so their order matters. Slashes go
// first of all, since "Foo.app/" would fail the suffix test at the end.
AppPath app_path_argument(std::string_view arg) {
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
        // If resolving fails, the joined path stays as it is and the tests below judge it.
        if (const auto resolved = securefs::resolve_parent(path)) {
            path = *resolved;
        }
    }
    const auto attributes = fs::attributes(path);
    if (!attributes) {
        return refused(path, kNoSuchPath, "no such file or folder");
    }
    // Tested before the folder type, or a link would be reported as a plain file.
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
    // Both sides are resolved, so a link along the way does not hide a match. The added slash
    // limits it to what lies inside: "Clearvane.app/Contents" is refused here, "Clearvane.app.old"
    // is not.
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
    // Subtracting 1 from a zero byte borrows and sets its high bit; ~v drops bytes whose high bit
    // was set before. The borrow can also mark a 0x01 byte above a zero one, so the result tells
    // whether there is a zero byte, not where.
    const auto has_zero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
    // The same with 0x20: a byte 0x1f wraps to 0xff and is marked, while 0x20 becomes 0 and is
    // not.
    const std::uint64_t below_space = (word - kOnes * 0x20) & ~word & kHigh;
    return ((word & kHigh) | below_space | has_zero(word ^ (kOnes * '"')) |
            has_zero(word ^ (kOnes * '\\')) | has_zero(word ^ (kOnes * 0x7f))) != 0;
}

bool plain(std::string_view s) {
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, s.data() + i, 8);
        if (needs_escape(word)) {
            return false;
        }
    }
    // Up to 7 bytes are left over. A byte of a longer character fails here whether char is signed
    // (it is negative) or unsigned (it is above 0x7f).
    return std::all_of(s.begin() + static_cast<std::ptrdiff_t>(i), s.end(),
                       [](char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; });
}

} // namespace

void append_json_chars(std::string& out, std::string_view s) {
    if (plain(s)) {
        out.append(s);
        return;
    }
    const std::string quoted = nlohmann::json(std::string(s))
                                   .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // dump puts quotes around the text; starting at 1 and taking two characters fewer drops them.
    out.append(quoted, 1, quoted.size() - 2);
}

void append_json_string(std::string& out, std::string_view s) {
    out.push_back('"');
    append_json_chars(out, s);
    out.push_back('"');
}

AppRecord find_installed(Form_Pelm_Controller& controller, const std::string& path,
                         std::size_t& index) {
    std::vector<AppRecord>& list = controller.mpu_array_TargetInstalledAppInfo;
    const auto is_it = [&](const AppRecord& r) { return r->mpu_str_InstallPath() == path; };
    // Set before the search, so that a hidden or missing record leaves the list's size here.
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
              << ": is not an installed application that Clearvane lists\n";
    return kError;
}

std::string without_trailing_slashes(std::string path) {
    // Stopping at one character keeps the root folder: "/" and "//" both end as "/".
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

} // namespace cv::cli
