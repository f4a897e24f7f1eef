/*
 * Turns a connected peer into a process identity that cannot be confused with a later process,
 * then asks polkit over the system bus whether that identity may perform an action. subject_of
 * pairs the pid with the process start time, and check_authorization sends both to the authority,
 * so call them in that order. The answer, or the failure to get one, comes back as a Decision,
 * which os_status reduces to a status code. Nothing is kept between calls.
 */
#include "platform/elevation/elevation.h"

#include <fstream>
#include <sdbus-c++/sdbus-c++.h>
#include <sstream>
#include <sys/syscall.h>
#include <unistd.h>

namespace cv::elevation {
namespace {

constexpr const char* kService = "org.freedesktop.PolicyKit1";
constexpr const char* kAuthorityPath = "/org/freedesktop/PolicyKit1/Authority";
constexpr const char* kAuthority = "org.freedesktop.PolicyKit1.Authority";
constexpr std::uint32_t kAllowUserInteraction = 1;

// Reads to end of stream without asking for a size, since files in /proc report a size of 0. An
// empty file gives an empty string, not none.
std::optional<std::string> read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// glibc 2.36's <sys/pidfd.h> lacks extern "C", so the call goes through syscall().
bool alive(int pidfd) {
    // Signal 0 delivers nothing and only tests the target. Any error counts as not alive.
    return ::syscall(SYS_pidfd_send_signal, pidfd, 0, nullptr, 0U) == 0;
}

// The pid the kernel shows for a pidfd of ours.
std::optional<pid_t> pid_of_pidfd(int pidfd) {
    auto info = read_text("/proc/self/fdinfo/" + std::to_string(pidfd));
    if (!info) {
        return std::nullopt;
    }
    std::istringstream lines(*info);
    std::string line;
    while (std::getline(lines, line)) {
        // Matching at the start of the line keeps "NSpid:" out. For "Pid:\t1234" the number is
        // read from offset 4, and strtol skips the tab.
        if (line.rfind("Pid:", 0) == 0) {
            long pid = std::strtol(line.c_str() + 4, nullptr, 10);
            if (pid > 0) {
                return static_cast<pid_t>(pid);
            }
            return std::nullopt; // -1: the process has exited; 0: not in our pid namespace
        }
    }
    return std::nullopt;
}

// Field 22 of /proc/PID/stat; the command name before it may hold blanks and parentheses.
std::optional<std::uint64_t> start_time_of(pid_t pid) {
    auto stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) {
        return std::nullopt;
    }
    // The last parenthesis ends the name: in "42 (a) b) S 1 ..." the rest starts at "S", which is
    // field 3. Skipping 19 fields from there leaves field 22 next.
    auto close = stat->rfind(')');
    if (close == std::string::npos) {
        return std::nullopt;
    }
    std::istringstream fields(stat->substr(close + 1));
    std::string field;
    // Fields 3..21, then the start time.
    for (int i = 3; i <= 21; ++i) {
        if (!(fields >> field)) {
            return std::nullopt;
        }
    }
    std::uint64_t start = 0;
    if (!(fields >> start)) {
        return std::nullopt;
    }
    return start;
}

} // namespace

int Decision::os_status() const {
    switch (outcome) {
    case Outcome::Granted:
        return kStatusSuccess;
    case Outcome::NotAuthorized:
        return kStatusDenied;
    case Outcome::Dismissed:
        return kStatusCanceled;
    case Outcome::Error:
        break;
    }
    return kStatusInternal;
}

Result<Subject> subject_of(const xpc::Peer& peer) {
    if (!peer.pidfd.valid()) {
        return Error{ESRCH, "no process handle for the client"};
    }
    auto pid = pid_of_pidfd(peer.pidfd.get());
    // The pid recorded for the peer must match the one its handle refers to, or the identity would
    // mix two processes.
    if (!pid || *pid != peer.pid) {
        return Error{ESRCH, "the client has exited"};
    }
    auto start = start_time_of(*pid);
    // Alive after the read: the pid was not reused, so the start time is the client's.
    if (!start || !alive(peer.pidfd.get())) {
        return Error{ESRCH, "the client has exited"};
    }
    return Subject{*pid, *start, peer.uid};
}

Decision check_authorization(const Subject& subject, const Request& request) {
    using Variants = std::map<std::string, sdbus::Variant>;
    Decision decision;
    try {
        auto bus = sdbus::createSystemBusConnection();
        auto authority = sdbus::createProxy(*bus, kService, kAuthorityPath);
        // The casts fix the D-Bus type of each variant: polkit expects uint32 for the pid, uint64
        // for the start time and int32 for the uid.
        Variants subject_details{
            {"pid", sdbus::Variant(static_cast<std::uint32_t>(subject.pid))},
            {"start-time", sdbus::Variant(static_cast<std::uint64_t>(subject.start_time))},
            {"uid", sdbus::Variant(static_cast<std::int32_t>(subject.uid))},
        };
        sdbus::Struct<std::string, Variants> polkit_subject{std::string("unix-process"),
                                                            subject_details};
        sdbus::Struct<bool, bool, std::map<std::string, std::string>> result;
        authority->callMethod("CheckAuthorization")
            .onInterface(kAuthority)
            .withTimeout(request.timeout)
            .withArguments(polkit_subject, request.action_id, request.details,
                           request.allow_interaction ? kAllowUserInteraction : 0U, std::string())
            .storeResultsTo(result);
        const bool authorized = std::get<0>(result);
        const bool challenge = std::get<1>(result);
        decision.details = std::get<2>(result);
        auto dismissed = decision.details.find("polkit.dismissed");
        // The order matters. A dismissed prompt may still carry the challenge flag, so it is
        // tested first and gives Dismissed, not Error. A challenge without allowed interaction
        // ends as NotAuthorized.
        if (authorized) {
            decision.outcome = Outcome::Granted;
        } else if (dismissed != decision.details.end() && dismissed->second == "true") {
            decision.outcome = Outcome::Dismissed;
        } else if (challenge && request.allow_interaction) {
            // A challenge left open although we allowed interaction: nobody could be asked.
            decision.outcome = Outcome::Error;
            decision.message = "no authentication agent could ask";
        } else {
            decision.outcome = Outcome::NotAuthorized;
        }
    } catch (const sdbus::Error& e) {
        // Bus failures, a timeout included, become an Error outcome, so they never read as a
        // grant. This handler precedes the std::exception one because sdbus::Error derives from
        // it, and the error name would be lost there.
        decision.outcome = Outcome::Error;
        decision.message = e.getName() + ": " + e.getMessage();
    } catch (const std::exception& e) {
        decision.outcome = Outcome::Error;
        decision.message = e.what();
    }
    return decision;
}

} // namespace cv::elevation
