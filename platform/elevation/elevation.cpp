/*
 * Turns a client process into a polkit subject and asks polkit over the system bus whether that
 * subject may perform an action. The subject_of functions supply pid, start time and uid;
 * check_authorization sends them, waits for the reply and folds it into one Outcome, which
 * Decision::os_status maps to a number. Bus and polkit failures are caught and come back as
 * Outcome::Error with a message.
 */
#include "platform/elevation/elevation.h"

#include <sdbus-c++/sdbus-c++.h>

namespace cv::elevation {
namespace {

constexpr const char* kService = "org.freedesktop.PolicyKit1";
constexpr const char* kAuthorityPath = "/org/freedesktop/PolicyKit1/Authority";
constexpr const char* kAuthority = "org.freedesktop.PolicyKit1.Authority";
constexpr std::uint32_t kAllowUserInteraction = 1;

} // namespace

int Decision::os_status() const {
    switch (outcome) {
    case Outcome::Granted:
        return kStatusSuccess;
    case Outcome::NotAuthorized:
        return kStatusDenied;
    case Outcome::Dismissed:
        return kStatusCanceled;
    // Error leaves the switch for the return below, so a value outside the four enumerators also
    // reads as an internal failure and never as success.
    case Outcome::Error:
        break;
    }
    return kStatusInternal;
}

Result<Subject> subject_of(const process::ProcessRef& client) {
    if (!client.has_handle()) {
        return Error{ESRCH, "no process handle for the client"};
    }
    // Read through the pidfd and confirmed alive afterwards, so a reused pid cannot stand in.
    auto start = client.start_time();
    if (!start) {
        return Error{ESRCH, "the client has exited"};
    }
    return Subject{client.pid(), *start, client.uid()};
}

Result<Subject> subject_of(const xpc::Peer& peer) {
    return subject_of(peer.process());
}

// The call blocks until polkit answers or request.timeout runs out, five minutes by default,
// because a prompt may be open meanwhile.
Decision check_authorization(const Subject& subject, const Request& request) {
    using Variants = std::map<std::string, sdbus::Variant>;
    // Starts as Outcome::Error, so only a reply that was read can turn it into Granted.
    Decision decision;
    try {
        auto bus = sdbus::createSystemBusConnection();
        auto authority = sdbus::createProxy(*bus, kService, kAuthorityPath);
        // Each cast fixes the D-Bus type of its variant (u, t and i), so changing one changes the
        // message polkit receives.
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
        // The order counts: a dismissed prompt is recognised before an open challenge is blamed on
        // a missing agent. A challenge with interaction switched off ends as NotAuthorized.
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
        decision.outcome = Outcome::Error;
        decision.message = e.getName() + ": " + e.getMessage();
    } catch (const std::exception& e) {
        decision.outcome = Outcome::Error;
        decision.message = e.what();
    }
    return decision;
}

} // namespace cv::elevation
