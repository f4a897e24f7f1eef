/*
 * Sends requests to the service manager and turns its text answers into a code and a message. Both
 * public requests go through call, which opens a new connection for each and reports a failed
 * connection or exchange as kServiceUnavailable. Any answer that does arrive goes through
 * parse_reply.
 */
#include "platform/servicemanagement/servicemanagement.h"

#include "platform/xpc/xpc.h"

#include <charconv>

namespace cv::servicemanagement {
namespace {

Reply call(std::string_view verb, std::string_view argument, std::chrono::milliseconds timeout) {
    // Privileged: only root's service manager may answer for the system.
    auto connection = xpc::Connection::to_path(kPublicSocket, xpc::kPrivileged);
    if (!connection) {
        return {kServiceUnavailable, connection.error().message};
    }
    auto reply = connection->call(verb, argument, timeout);
    if (!reply) {
        return {kServiceUnavailable, reply.error().message};
    }
    return parse_reply(*reply);
}

} // namespace

Reply parse_reply(std::string_view text) {
    // Only the first space separates, so the message may hold more: "4 not allowed" gives 4 and
    // "not allowed". Without a space the whole text is the number.
    const auto space = text.find(' ');
    const std::string_view number = text.substr(0, space);
    int code = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), code);
    // from_chars stops quietly at the first non-digit, so the end check is what rejects "12x".
    if (number.empty() || ec != std::errc() || end != number.data() + number.size()) {
        return {kInternalFailure, "malformed reply"};
    }
    return {code,
            space == std::string_view::npos ? std::string() : std::string(text.substr(space + 1))};
}

std::string format_reply(const Reply& reply) {
    // An empty message gets no space.
    return std::to_string(reply.code) + (reply.message.empty() ? "" : " " + reply.message);
}

Reply job_bless(std::string_view label, std::chrono::milliseconds timeout) {
    return call("bless", label, timeout);
}

Reply run_administrator_script(std::string_view commands, std::chrono::milliseconds timeout) {
    return call("script", commands, timeout);
}

} // namespace cv::servicemanagement
