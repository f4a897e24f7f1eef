#include "app/lib_funs_util.h"

#include "platform/bundle/bundle.h"
#include "platform/fs/fs.h"
#include "platform/process/process.h"
#include "platform/text/text.h"
#include "shared/guarded_removal.h"
#include "shared/running_copies.h"

#include <charconv>
#include <string_view>

namespace cv {

void lib_funs_util::fun_File_AppendSizeStr(std::uint64_t bytes, std::string& out) {
    constexpr std::uint64_t kKB = 1024;
    constexpr std::uint64_t kMB = kKB * 1024;
    constexpr std::uint64_t kGB = kMB * 1024;
    // to_chars, not printf: a window toolkit sets the user's LC_NUMERIC, and the text must keep
    // its full stop whatever the locale.
    char buf[64];
    const auto scaled = [&](std::uint64_t unit, std::string_view label) {
        char* end = nullptr;
        if (bytes < (std::uint64_t{1} << 53)) {
            // Whole numbers, as formatting the quotient in a double would round it (nearest,
            // ties to even): unit is a power of two, so below 2^53 that quotient is exact. A list
            // of a million files is not held up by floating-point text.
            std::uint64_t whole = bytes / unit;
            const std::uint64_t rest = bytes % unit * 100;
            std::uint64_t hundredths = rest / unit;
            const std::uint64_t twice_left = rest % unit * 2;
            if (twice_left > unit || (twice_left == unit && hundredths % 2 == 1)) {
                ++hundredths;
            }
            if (hundredths == 100) {
                ++whole;
                hundredths = 0;
            }
            end = std::to_chars(buf, buf + sizeof buf - 3, whole).ptr;
            *end++ = '.';
            *end++ = static_cast<char>('0' + hundredths / 10);
            *end++ = static_cast<char>('0' + hundredths % 10);
        } else {
            const double value = static_cast<double>(bytes) / static_cast<double>(unit);
            end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2).ptr;
        }
        out.append(buf, end).append(" ").append(label);
    };
    if (bytes >= kGB) {
        scaled(kGB, "GB");
    } else if (bytes >= kMB) {
        scaled(kMB, "MB");
    } else if (bytes >= kKB) {
        scaled(kKB, "KB");
    } else {
        out.append(buf, std::to_chars(buf, buf + sizeof buf, bytes).ptr).append(" Bytes");
    }
}

std::string lib_funs_util::fun_File_SizeToStr(std::uint64_t bytes) {
    std::string text;
    fun_File_AppendSizeStr(bytes, text);
    return text;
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

namespace {

// removeItemAtPath: the item itself (a link, not its target), a folder with its contents; never
// a protected folder, never outside the item's file system.
bool remove_item(const std::string& path, const char* step) {
    return remove_guarded(path, step, RemovalStep::Remove).ok();
}

} // namespace

bool lib_funs_util::fun_File_Delete(const std::string& path) {
    if (!fs::exists_following_links(path)) {
        return true;
    }
    return remove_item(path, "File_Delete");
}

bool lib_funs_util::fun_File_DirRemove_Directly(const std::string& path) {
    if (!fs::exists_following_links(path)) {
        return false;
    }
    return remove_item(path, "File_DirRemove_Directly");
}

bool lib_funs_util::fun_File_DeleteAllEmptyDirs_ByRootPath(const std::string& rootPath) {
    auto names = fs::list_directory(rootPath);
    if (!names) {
        return false;
    }
    std::vector<std::string> folders;
    for (const std::string& name : *names) {
        const std::string path = rootPath + "/" + name;
        if (fun_Path_IsSymbolicLinkorAlias(path) || text::path_extension(name) == "app") {
            continue;
        }
        if (fs::is_directory(path)) {
            folders.push_back(path);
        }
    }
    for (const std::string& folder : folders) {
        auto inside = fs::list_directory(folder);
        if (inside && inside->empty()) {
            // rmdir, not a recursive removal: whatever lands in the folder meanwhile stays.
            (void)remove_guarded(folder, "DeleteAllEmptyDirs", RemovalStep::RemoveEmpty);
        }
    }
    return true;
}

bool lib_funs_util::fun_Process_KillByName(const std::string& name) {
    if (name.empty()) {
        return false;
    }
    for (const process::RunningApplication& app : process::running_applications()) {
        const auto info = bundle::info_dictionary(app.bundle_path);
        const std::string* bundle_name = info ? info->find_string("CFBundleName") : nullptr;
        if (bundle_name != nullptr && *bundle_name == name) {
            (void)process::force_terminate(app);
            break;
        }
    }
    return true;
}

bool lib_funs_util::fun_Process_killByDirPath(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    (void)stop_running_copies(path, process::current_user());
    return true;
}

} // namespace cv
