// Stateless helpers of the application: sizes, dates, the link test. Later operations (deleting,
// trashing, stopping processes) join this class.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace cv {

class lib_funs_util {
public:
    lib_funs_util() = delete;

    // "512 Bytes", "1.50 KB", "3.25 MB", "2.00 GB": powers of 1024, never localised.
    static std::string fun_File_SizeToStr(std::uint64_t bytes);
    // The size of the item itself (a final link is not followed); 0 when unreadable.
    static std::uint64_t fun_File_GetFileSize(const std::string& path);
    // The size text of the item, or empty text when its size is 0.
    static std::string fun_File_GetFileSizeToStr(const std::string& path);

    // "yyyy-MM-dd HH:mm:ss" in the user's time zone, calendar and locale.
    static std::string fun_Date_dateToStr(std::chrono::system_clock::time_point date);

    // YES for a symbolic link or a Finder alias file.
    static bool fun_Path_IsSymbolicLinkorAlias(const std::string& path);
};

} // namespace cv
