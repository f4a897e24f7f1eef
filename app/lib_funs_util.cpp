#include "app/lib_funs_util.h"

#include "platform/fs/fs.h"
#include "platform/text/text.h"

#include <charconv>
#include <string_view>

namespace cv {

std::string lib_funs_util::fun_File_SizeToStr(std::uint64_t bytes) {
    constexpr std::uint64_t kKB = 1024;
    constexpr std::uint64_t kMB = kKB * 1024;
    constexpr std::uint64_t kGB = kMB * 1024;
    // to_chars, not printf: a window toolkit sets the user's LC_NUMERIC, and the text must keep
    // its full stop whatever the locale.
    char buf[64];
    const auto scaled = [&](std::uint64_t unit, std::string_view label) {
        const double value = static_cast<double>(bytes) / static_cast<double>(unit);
        const auto end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2);
        return std::string(buf, end.ptr).append(" ").append(label);
    };
    if (bytes >= kGB) {
        return scaled(kGB, "GB");
    }
    if (bytes >= kMB) {
        return scaled(kMB, "MB");
    }
    if (bytes >= kKB) {
        return scaled(kKB, "KB");
    }
    return std::to_string(bytes) + " Bytes";
}

std::uint64_t lib_funs_util::fun_File_GetFileSize(const std::string& path) {
    auto attrs = fs::attributes(path);
    return attrs ? attrs->size : 0;
}

std::string lib_funs_util::fun_File_GetFileSizeToStr(const std::string& path) {
    const std::uint64_t size = fun_File_GetFileSize(path);
    return size == 0 ? std::string() : fun_File_SizeToStr(size);
}

std::string lib_funs_util::fun_Date_dateToStr(std::chrono::system_clock::time_point date) {
    return text::format_date(date, "yyyy-MM-dd HH:mm:ss");
}

bool lib_funs_util::fun_Path_IsSymbolicLinkorAlias(const std::string& path) {
    return fs::is_symbolic_link_or_alias(path);
}

} // namespace cv
