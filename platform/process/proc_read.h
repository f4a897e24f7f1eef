// The reads of /proc by pid that this folder shares. A pid names whichever process holds it when
// it is read: everywhere else a process is named by a ProcessRef (process_ref.h), which takes
// these answers only once its pidfd shows that the process it names still holds the pid.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace cv::process::proc {

// The whole of a /proc file, or nullopt when it cannot be opened.
std::optional<std::string> read_file(const std::string& path);
// Where a /proc link points, as the kernel reports it.
std::optional<std::string> read_link(const std::string& path);

struct Stat {
    char state = '?';             // field 3: R, S, Z, ...
    std::uint64_t start_time = 0; // field 22: clock ticks since boot
};
// The text of /proc/PID/stat. The command name (field 2) may hold blanks and parentheses, so the
// fields are counted from the last ')'.
std::optional<Stat> parse_stat(std::string_view text);
std::optional<Stat> stat_of(pid_t pid);

struct StatusFields {
    uid_t uid = 0;    // real
    gid_t gid = 0;    // real
    pid_t tracer = 0; // 0 when not traced
};
// The text of /proc/PID/status.
std::optional<StatusFields> parse_status(std::string_view text);
std::optional<StatusFields> status_of(pid_t pid);

} // namespace cv::process::proc
