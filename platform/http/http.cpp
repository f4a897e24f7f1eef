#include "platform/http/http.h"

#include <curl/curl.h>
#include <memory>
#include <mutex>

namespace cv::http {
namespace {

constexpr long kMaxRedirects = 5;

// curl_global_init is not safe to race with itself or with the first easy handle.
bool global_init() {
    static std::once_flag once;
    static CURLcode rc = CURLE_OK;
    std::call_once(once, [] { rc = curl_global_init(CURL_GLOBAL_DEFAULT); });
    return rc == CURLE_OK;
}

struct Sink {
    std::string body;
    std::size_t limit = 0;
    bool over_limit = false;
};

extern "C" std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const std::size_t n = size * count;
    // Checked here as well as by CURLOPT_MAXFILESIZE: a chunked or unannounced body has no length.
    if (n > sink->limit - sink->body.size()) {
        sink->over_limit = true;
        return 0; // libcurl ends the transfer with CURLE_WRITE_ERROR
    }
    sink->body.append(data, n);
    return n;
}

extern "C" int transfer_info(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* stopped = static_cast<const std::function<bool()>*>(user);
    return (*stopped)() ? 1 : 0;
}

Error curl_error(CURLcode code, const char* detail) {
    std::string message = curl_easy_strerror(code);
    if (detail != nullptr && *detail != '\0') {
        message += ": ";
        message += detail;
    }
    return Error{static_cast<int>(code), std::move(message)};
}

bool has_blank_or_control(std::string_view url) {
    for (const char c : url) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b == 0x7f) {
            return true;
        }
    }
    return false;
}

} // namespace

Result<Response> get(std::string_view url, const Options& options) {
    // A URL text with blanks or control characters does not form a URL; libcurl would otherwise
    // send some of them as they are.
    if (url.empty() || has_blank_or_control(url)) {
        return curl_error(CURLE_URL_MALFORMAT, "blank or control character in URL");
    }
    if (!global_init()) {
        return curl_error(CURLE_FAILED_INIT, "curl_global_init");
    }
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) {
        return curl_error(CURLE_FAILED_INIT, "curl_easy_init");
    }
    CURL* h = curl.get();
    Sink sink;
    sink.limit = options.max_body_bytes;
    char errbuf[CURL_ERROR_SIZE] = {};
    const std::string url_text(url);

    CURLcode rc = CURLE_OK;
    auto set = [&rc](CURLcode r) {
        if (rc == CURLE_OK) {
            rc = r;
        }
    };
    set(curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf));
    set(curl_easy_setopt(h, CURLOPT_URL, url_text.c_str()));
    set(curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https"));
    set(curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https"));
    set(curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L));
    set(curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects));
    // Both checks are libcurl's defaults; stated so that no later change can drop them.
    set(curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L));
    set(curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L));
    // Time-outs without SIGALRM, which is process-wide and unsafe with threads.
    set(curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L));
    if (options.timeout_seconds > 0) {
        set(curl_easy_setopt(h, CURLOPT_TIMEOUT, options.timeout_seconds));
    }
    set(curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE,
                         static_cast<curl_off_t>(options.max_body_bytes)));
    set(curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, write_body));
    set(curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink));
    if (options.stopped) {
        set(curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, transfer_info));
        set(curl_easy_setopt(h, CURLOPT_XFERINFODATA, &options.stopped));
        set(curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L));
    }
    if (rc != CURLE_OK) {
        return curl_error(rc, "setting up the request");
    }

    rc = curl_easy_perform(h);
    if (sink.over_limit) {
        return curl_error(CURLE_FILESIZE_EXCEEDED, "body larger than the limit");
    }
    if (rc != CURLE_OK) {
        return curl_error(rc, errbuf);
    }
    Response response;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    response.body = std::move(sink.body);
    return response;
}

std::string encode_path_segment(std::string_view segment) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    // Unreserved, plus the sub-delims that no server reads as syntax inside a path segment.
    static constexpr std::string_view kMarks = "-._~!$&'()*,=";
    auto kept = [](unsigned char b) {
        return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
               (b != 0 && kMarks.find(static_cast<char>(b)) != std::string_view::npos);
    };
    const bool dot_segment = segment == "." || segment == "..";
    std::string out;
    out.reserve(segment.size() * 3);
    for (const char c : segment) {
        const auto b = static_cast<unsigned char>(c);
        if (kept(b) && !(dot_segment && b == '.')) {
            out += c;
        } else {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 0x0f];
        }
    }
    return out;
}

} // namespace cv::http
