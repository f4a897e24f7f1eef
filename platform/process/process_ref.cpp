#include "platform/process/process_ref.h"

#include "platform/process/proc_read.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <optional>
#include <sstream>
#include <string_view>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>

#ifndef SO_PEERPIDFD
#define SO_PEERPIDFD 77
#endif

namespace cv::process {
namespace {

Error refuse(std::string reason) {
    return Error{EPERM, std::move(reason)};
}

// glibc 2.36's <sys/pidfd.h> lacks extern "C", so the calls go through syscall().
int pidfd_open(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

int pidfd_send_signal(int pidfd, int signal) {
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0U));
}

// The pid the kernel shows for a pidfd of ours: -1 once the process has exited, 0 when it is in
// no pid namespace of ours.
std::optional<pid_t> pid_of_pidfd(int pidfd) {
    const auto info = proc::read_file("/proc/self/fdinfo/" + std::to_string(pidfd));
    if (!info) {
        return std::nullopt;
    }
    const std::string_view text(*info);
    for (std::size_t at = 0; at < text.size();) {
        if (text.substr(at, 4) == "Pid:") {
            std::size_t pos = at + 4;
            while (pos < text.size() && (text[pos] == '\t' || text[pos] == ' ')) {
                ++pos;
            }
            pid_t pid = 0;
            const auto r = std::from_chars(text.data() + pos, text.data() + text.size(), pid);
            return r.ec == std::errc() ? std::optional<pid_t>(pid) : std::nullopt;
        }
        const std::size_t next = text.find('\n', at);
        at = next == std::string_view::npos ? text.size() : next + 1;
    }
    return std::nullopt;
}

std::optional<FileId> stat_id(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return FileId{st.st_dev, st.st_ino};
}

// The file behind one mapping of the process, as the kernel has it mapped: through
// /proc/PID/map_files where we may open it, else the file at its path in our namespace, taken
// only when it is the very device and inode the memory map names.
Result<struct stat> mapped_file(const std::string& proc, const std::string& range,
                                const std::string& device, const std::string& inode,
                                const std::string& path) {
    struct stat st {};
    // The memory map pads addresses to eight digits, map_files does not.
    unsigned long start = 0;
    unsigned long end = 0;
    char dash = 0;
    std::istringstream bounds(range);
    bounds >> std::hex >> start >> dash >> end;
    if (!bounds || dash != '-') {
        return refuse("memory map unreadable");
    }
    std::ostringstream name;
    name << std::hex << start << '-' << end;
    const UniqueFd fd(::open((proc + "/map_files/" + name.str()).c_str(), O_PATH | O_CLOEXEC));
    if (fd.valid()) {
        if (::fstat(fd.get(), &st) != 0) {
            return refuse("mapped file unreadable: " + path);
        }
        return st;
    }
    if (errno != EPERM && errno != EACCES) {
        return refuse("memory map changed during the check");
    }
    unsigned major = 0;
    unsigned minor = 0;
    char colon = 0;
    std::istringstream dev(device);
    dev >> std::hex >> major >> colon >> minor;
    std::uint64_t ino = 0;
    const auto r = std::from_chars(inode.data(), inode.data() + inode.size(), ino);
    if (r.ec != std::errc() || r.ptr != inode.data() + inode.size()) {
        return refuse("memory map unreadable");
    }
    if (!dev || colon != ':' || ::stat(path.c_str(), &st) != 0) {
        return refuse("runs code from a missing file: " + path);
    }
    if (st.st_dev != makedev(major, minor) || st.st_ino != ino) {
        return refuse("runs code from a file that is not the one at its path: " + path);
    }
    return st;
}

// The reason the mapped code of the process is not root's alone besides `own`, or nullopt.
std::optional<std::string> foreign_mapping(const std::string& proc, const FileId& own) {
    const auto maps = proc::read_file(proc + "/maps");
    if (!maps) {
        return "process memory map unreadable";
    }
    std::istringstream rows(*maps);
    std::string line;
    while (std::getline(rows, line)) {
        std::istringstream row(line);
        std::string range, perms, offset, device, inode, file;
        row >> range >> perms >> offset >> device >> inode;
        std::getline(row >> std::ws, file);
        if (perms.size() < 3 || perms[2] != 'x' || file.empty() || file[0] != '/') {
            continue;
        }
        auto mapped = mapped_file(proc, range, device, inode, file);
        if (!mapped) {
            return mapped.error().message;
        }
        if (FileId{mapped->st_dev, mapped->st_ino} == own) {
            continue;
        }
        if (mapped->st_uid != 0 || (mapped->st_mode & (S_IWGRP | S_IWOTH)) != 0) {
            return "runs code from a file others can change: " + file;
        }
    }
    return std::nullopt;
}

// The reason the process's loaded code cannot be trusted, or nullopt.
std::optional<std::string> foreign_code(const std::string& proc, pid_t pid, const FileId& own) {
    const auto status = proc::status_of(pid);
    if (!status) {
        return "process status unreadable";
    }
    if (status->tracer != 0) {
        return "traced by process " + std::to_string(status->tracer);
    }
    const auto environ = proc::read_file(proc + "/environ");
    if (!environ) {
        return "process environment unreadable";
    }
    std::istringstream vars(*environ);
    std::string var;
    while (std::getline(vars, var, '\0')) {
        for (const std::string_view name : {"LD_PRELOAD=", "LD_LIBRARY_PATH=", "LD_AUDIT="}) {
            if (var.rfind(name, 0) == 0) {
                return "environment sets " + std::string(name.substr(0, name.size() - 1));
            }
        }
    }
    // The environment may have been rewritten by the time we read it; the mapped code may not.
    return foreign_mapping(proc, own);
}

} // namespace

Result<ProcessRef> ProcessRef::of_pid(pid_t pid) {
    if (pid <= 0) {
        return Error{EINVAL, "no process " + std::to_string(pid)};
    }
    UniqueFd pidfd(pidfd_open(pid));
    if (!pidfd.valid()) {
        return Error::from_errno("process " + std::to_string(pid));
    }
    ProcessRef ref(pid, 0, 0, std::move(pidfd));
    const auto status = proc::status_of(pid);
    if (auto alive = ref.confirm(); !alive) {
        return alive.error();
    }
    if (!status) {
        return Error{EIO, "process " + std::to_string(pid) + ": status unreadable"};
    }
    ref.uid_ = status->uid;
    ref.gid_ = status->gid;
    return ref;
}

Result<ProcessRef> ProcessRef::of_socket_peer(int socket_fd) {
    ucred cred{};
    socklen_t len = sizeof(cred);
    if (::getsockopt(socket_fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
        return Error::from_errno("SO_PEERCRED");
    }
    int pidfd = -1;
    len = sizeof(pidfd);
    // An older kernel gives no pidfd; the peer then stays without one rather than falling back
    // to a pid lookup that a recycled pid could fool. Both answers come from the one record the
    // kernel keeps of the peer, so they name the same process.
    if (::getsockopt(socket_fd, SOL_SOCKET, SO_PEERPIDFD, &pidfd, &len) != 0) {
        pidfd = -1;
    }
    return ProcessRef(cred.pid, cred.uid, cred.gid, UniqueFd(pidfd));
}

ProcessRef ProcessRef::adopt(pid_t pid, uid_t uid, gid_t gid, UniqueFd pidfd) {
    if (pidfd.valid()) {
        // -1: the process has exited, and a reference to it answers nothing anyway.
        const auto named = pid_of_pidfd(pidfd.get());
        if (!named || (*named != pid && *named != -1)) {
            pidfd.reset();
        }
    }
    return ProcessRef(pid, uid, gid, std::move(pidfd));
}

ProcessRef ProcessRef::duplicate() const {
    return ProcessRef(pid_, uid_, gid_, pidfd_.duplicate());
}

bool ProcessRef::is_alive() const {
    // EPERM: the process is there, only not ours to signal.
    return pidfd_.valid() && (pidfd_send_signal(pidfd_.get(), 0) == 0 || errno == EPERM);
}

Status ProcessRef::confirm() const {
    if (!pidfd_.valid()) {
        return Error{ESRCH, "no process handle for process " + std::to_string(pid_)};
    }
    if (!is_alive()) {
        return Error{ESRCH, "process has exited"};
    }
    return Ok{};
}

std::string ProcessRef::proc() const {
    return "/proc/" + std::to_string(pid_);
}

Result<std::uint64_t> ProcessRef::start_time() const {
    if (!pidfd_.valid()) {
        return confirm().error();
    }
    const auto stat = proc::stat_of(pid_);
    // Alive after the read: the pid was not reused, so the start time is this process's.
    if (auto alive = confirm(); !alive) {
        return alive.error();
    }
    if (!stat) {
        return Error{EIO, "process " + std::to_string(pid_) + ": stat unreadable"};
    }
    return stat->start_time;
}

Result<std::string> ProcessRef::executable() const {
    if (!pidfd_.valid()) {
        return confirm().error();
    }
    auto path = proc::read_link(proc() + "/exe");
    if (auto alive = confirm(); !alive) {
        return alive.error();
    }
    if (!path) {
        return Error{EACCES, "executable unreadable"};
    }
    return std::move(*path);
}

Result<FileId> ProcessRef::executable_id() const {
    if (!pidfd_.valid()) {
        return confirm().error();
    }
    const auto id = stat_id(proc() + "/exe");
    if (auto alive = confirm(); !alive) {
        return alive.error();
    }
    if (!id) {
        return Error{EACCES, "executable unreadable"};
    }
    return *id;
}

Result<OpenExecutable> ProcessRef::open_executable() const {
    if (auto alive = confirm(); !alive) {
        return alive.error();
    }
    const std::string link = proc() + "/exe";
    const auto before = stat_id(link);
    UniqueFd fd(::open(link.c_str(), O_RDONLY | O_CLOEXEC));
    // Alive after the open: the pid was not reused, so /proc named this process when we opened it.
    if (auto alive = confirm(); !alive) {
        return alive.error();
    }
    if (!before || !fd.valid()) {
        return Error{EACCES, "executable unreadable"};
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !(FileId{st.st_dev, st.st_ino} == *before)) {
        return refuse("process changed its executable during the check");
    }
    auto path = proc::read_link(link);
    if (auto alive = confirm(); !alive) {
        return alive.error();
    }
    if (!path) {
        return Error{EACCES, "executable unreadable"};
    }
    return OpenExecutable{std::move(fd), *before, std::move(*path)};
}

Status ProcessRef::shares_namespaces() const {
    if (auto alive = confirm(); !alive) {
        return alive.error();
    }
    std::optional<std::string> reason;
    for (const auto& [ns, name] : {std::pair{"user", "user"}, std::pair{"mnt", "mount"}}) {
        const auto theirs = stat_id(proc() + "/ns/" + ns);
        const auto ours = stat_id(std::string("/proc/self/ns/") + ns);
        if (!theirs || !ours) {
            reason = std::string(name) + " namespace unreadable";
            break;
        }
        if (!(*theirs == *ours)) {
            reason = std::string("runs in another ") + name + " namespace";
            break;
        }
    }
    // Alive after the look, so it was this process's namespaces that were compared.
    if (auto alive = confirm(); !alive) {
        return alive.error();
    }
    if (reason) {
        return refuse(*reason);
    }
    return Ok{};
}

Status ProcessRef::runs_only_roots_code(const FileId& own) const {
    if (auto alive = confirm(); !alive) {
        return alive.error();
    }
    const auto reason = foreign_code(proc(), pid_, own);
    // Alive after every read, so each of them was of this process.
    if (auto alive = confirm(); !alive) {
        return alive.error();
    }
    if (reason) {
        return refuse(*reason);
    }
    return Ok{};
}

Status ProcessRef::send_signal(int signal) const {
    if (!pidfd_.valid()) {
        return confirm();
    }
    if (pidfd_send_signal(pidfd_.get(), signal) != 0) {
        return Error::from_errno("kill " + std::to_string(pid_));
    }
    return Ok{};
}

} // namespace cv::process
