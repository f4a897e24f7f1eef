// Synchronous HTTPS downloads over libcurl, for the URL requests of the system. Only https is
// spoken, for the request and for every redirect, and the server is always checked against the
// system's trust store; nothing is cached and no header of our own is sent.
#pragma once

#include "platform/base/result.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace cv::http {

inline constexpr std::size_t kDefaultMaxBodyBytes = std::size_t{16} * 1024 * 1024;

struct Options {
    // Whole-transfer limit in seconds; 0 leaves libcurl's default (no limit of ours).
    long timeout_seconds = 0;
    // A body larger than this ends the transfer with an error; memory never grows past it.
    std::size_t max_body_bytes = kDefaultMaxBodyBytes;
    // Asked from time to time while the transfer runs, when given: true ends it with an error
    // (CURLE_ABORTED_BY_CALLBACK), so that a caller can give up a download under way.
    std::function<bool()> stopped = nullptr;
};

struct Response {
    long status = 0; // the final HTTP status; not an error by itself, callers judge the body
    std::string body;
};

// One GET, blocking the calling thread. Safe to call from several threads at once. A transport
// failure (bad URL, other scheme, DNS, refused, TLS check, time-out, body limit) is an Error
// whose code is the CURLcode.
Result<Response> get(std::string_view url, const Options& options = {});

// One URL path segment: every byte outside the unreserved set (ALPHA DIGIT - . _ ~) and the
// sub-delims ! $ & ' ( ) * , = becomes %XX (upper-case hex of the UTF-8 byte), so "/", "?", "#",
// "%", "@", ";", "+", ":", blanks and control characters can never change the host or path asked
// for. A segment that is only "." or ".." has its dots encoded, so it is never a dot segment.
std::string encode_path_segment(std::string_view segment);

} // namespace cv::http
