// Stateless helpers of the application: sizes, dates, the link test, single-item removal, the
// empty-folder sweep and stopping processes. Twins of lib_funs operations keep their own rules.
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
    // The same text appended to out, for long listings.
    static void fun_File_AppendSizeStr(std::uint64_t bytes, std::string& out);
    // The size of the item itself (a final link is not followed); 0 when unreadable.
    static std::uint64_t fun_File_GetFileSize(const std::string& path);
    // The size text of the item, or empty text when its size is 0.
    static std::string fun_File_GetFileSizeToStr(const std::string& path);

    // "yyyy-MM-dd HH:mm:ss" in the user's time zone, calendar and locale.
    static std::string fun_Date_dateToStr(std::chrono::system_clock::time_point date);

    // YES for a symbolic link or a Finder alias file.
    static bool fun_Path_IsSymbolicLinkorAlias(const std::string& path);

    // Removes the item for good when something exists there; NO only when that failed.
    static bool fun_File_Delete(const std::string& path);
    // NO when nothing exists there; else YES when the item was removed.
    static bool fun_File_DirRemove_Directly(const std::string& path);
    // Removes the empty folders directly inside root (not links, not names with the extension
    // "app"); NO when root cannot be listed.
    static bool fun_File_DeleteAllEmptyDirs_ByRootPath(const std::string& rootPath);

    // Force-terminates the first running application whose "CFBundleName" is exactly the name;
    // NO for an empty name, else YES. A removal does not use it: a name cannot tell the copy
    // being removed from one that stays.
    static bool fun_Process_KillByName(const std::string& name);
    // Force-terminates the user's own running applications whose executable lies inside the
    // folder (running_copies: resolved, at a path boundary); NO for an empty path, else YES.
    static bool fun_Process_killByDirPath(const std::string& path);
};

} // namespace cv
