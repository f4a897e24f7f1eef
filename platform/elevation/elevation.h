// Authorization of a connected client by the system's authorization service (polkit), asked by
// the root side that is about to act for it, as system services do.
//
// The client is named to polkit as a unix-process subject: its pid and start time, read through
// the pidfd the connection holds (and confirmed alive afterwards, so a reused pid cannot stand in
// for it), and the uid the kernel recorded for the connection. polkit then shows its own prompt
// through the authentication agent of that process or its session.
#pragma once

#include "platform/base/result.h"
#include "platform/process/process_ref.h"
#include "platform/xpc/xpc.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace cv::elevation {

// The authorization service's status codes where a caller needs them as numbers.
inline constexpr int kStatusSuccess = 0;
inline constexpr int kStatusDenied = -60005;   // not authorized
inline constexpr int kStatusCanceled = -60006; // the user dismissed the prompt
inline constexpr int kStatusInternal = -60008; // the service could not decide

struct Subject {
    pid_t pid = 0;
    std::uint64_t start_time = 0; // clock ticks since boot, as in /proc/PID/stat
    uid_t uid = 0;
};

// The subject of the referenced process, with the user the reference records for it (the
// connection's); an error without a handle or when the process has gone.
Result<Subject> subject_of(const process::ProcessRef& client);
Result<Subject> subject_of(const xpc::Peer& peer);

enum class Outcome {
    Granted,
    NotAuthorized,
    Dismissed, // a prompt was shown and the user cancelled it
    Error,     // no answer: the service is unreachable, no agent could ask, or a bad request
};

struct Decision {
    Outcome outcome = Outcome::Error;
    std::string message;                        // for the log: the service's error, or empty
    std::map<std::string, std::string> details; // the result details polkit returned

    int os_status() const;
};

struct Request {
    std::string action_id;
    // Shown by the agent and recorded by polkit; keys and values are plain texts.
    std::map<std::string, std::string> details;
    bool allow_interaction = true;
    // A person may be typing a password; the bound is for a service that never answers.
    std::chrono::milliseconds timeout{std::chrono::minutes(5)};
};

// Asks polkit on the system bus whether the subject may perform the action.
Decision check_authorization(const Subject& subject, const Request& request);

} // namespace cv::elevation
