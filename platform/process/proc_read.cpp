#include "platform/process/proc_read.h"

#include "platform/base/unique_fd.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <unistd.h>

namespace cv::process::proc {
namespace {

// The first number after `key` at the start of a line of `text`; blanks before it are skipped.
template <typename T>
std::optional<T> field_of(std::string_view text, std::string_view key) {
    std::size_t at = 0;
    while (at < text.size()) {
        if (text.substr(at, key.size()) == key) {
            std::size_t pos = at + key.size();
            while (pos < text.size() && (text[pos] == '\t' || text[pos] == ' ')) {
                ++pos;
            }
            T value{};
            const auto r = std::from_chars(text.data() + pos, text.data() + text.size(), value);
            if (r.ec != std::errc()) {
                return std::nullopt;
            }
            return value;
        }
        const std::size_t next = text.find('\n', at);
        if (next == std::string_view::npos) {
            break;
        }
        at = next + 1;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> read_file(const std::string& path) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        return std::nullopt;
    }
    std::string data;
    std::array<char, 4096> buf{};
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf.data(), buf.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return std::nullopt;
        }
        if (n == 0) {
            return data;
        }
        data.append(buf.data(), static_cast<std::size_t>(n));
    }
}

std::optional<std::string> read_link(const std::string& path) {
    std::string target(4096, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) {
        return std::nullopt;
    }
    target.resize(static_cast<std::size_t>(n));
    return target;
}

std::optional<Stat> parse_stat(std::string_view text) {
    const std::size_t close_paren = text.rfind(')');
    if (close_paren == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view rest = text.substr(close_paren + 1);
    Stat stat;
    // Fields from 3 on; field 3 is the state, field 22 the start time.
    unsigned field = 2;
    std::size_t pos = 0;
    while (pos < rest.size()) {
        while (pos < rest.size() && rest[pos] == ' ') {
            ++pos;
        }
        const std::size_t end = rest.find_first_of(" \n", pos);
        const std::string_view token =
            rest.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        ++field;
        if (field == 3) {
            if (token.size() != 1) {
                return std::nullopt;
            }
            stat.state = token[0];
        }
        if (field == 22) {
            const auto r =
                std::from_chars(token.data(), token.data() + token.size(), stat.start_time);
            if (r.ec != std::errc() || r.ptr != token.data() + token.size()) {
                return std::nullopt;
            }
            return stat;
        }
        if (end == std::string_view::npos) {
            break;
        }
        pos = end + 1;
    }
    return std::nullopt;
}

std::optional<Stat> stat_of(pid_t pid) {
    const auto text = read_file("/proc/" + std::to_string(pid) + "/stat");
    return text ? parse_stat(*text) : std::nullopt;
}

std::optional<StatusFields> parse_status(std::string_view text) {
    const auto uid = field_of<uid_t>(text, "Uid:");
    const auto gid = field_of<gid_t>(text, "Gid:");
    const auto tracer = field_of<pid_t>(text, "TracerPid:");
    if (!uid || !gid || !tracer) {
        return std::nullopt;
    }
    return StatusFields{*uid, *gid, *tracer};
}

std::optional<StatusFields> status_of(pid_t pid) {
    const auto text = read_file("/proc/" + std::to_string(pid) + "/status");
    return text ? parse_status(*text) : std::nullopt;
}

} // namespace cv::process::proc
