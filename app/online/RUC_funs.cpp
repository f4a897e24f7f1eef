/*
 * Keeps a copy of the service's version file in a bundle's Contents folder and compares the
 * version it names with the bundle's own. The two steps share nothing but that file: one replaces
 * it from the network, the other only reads it, so a caller who wants a current answer runs the
 * download first. The comparison answers false whenever either version cannot be found.
 */
#include "app/online/RUC_funs.h"

#include "app/online/RUC_gValue.h"
#include "app/removal/app_bundle.h"
#include "platform/bundle/bundle.h"
#include "platform/fs/fs.h"
#include "platform/http/http.h"
#include "platform/plist/plist.h"
#include "platform/text/text.h"

#include <system_error>

namespace cv {
namespace {

// The URL request's default time-out; the check runs in the background and must still end.
constexpr long kDefaultTimeoutSeconds = 60;
// A version file is a few hundred bytes.
constexpr std::size_t kMaxVersionFileBytes = 64 * 1024;

std::string local_path(const std::string& bundle_path) {
    return text::append_path_component(contents_path_of(bundle_path),
                                       RUC_gValue::RUC_NEWINFO_NAME());
}

} // namespace

bool RUC_funs::fun_pro_GetNewInfo() {
    return fun_pro_GetNewInfo(main_bundle_path());
}

bool RUC_funs::fun_Pro_IsNeedUpdate() {
    return fun_Pro_IsNeedUpdate(main_bundle_path());
}

bool RUC_funs::fun_pro_GetNewInfo(const std::string& bundle_path) {
    const std::string path = local_path(bundle_path);
    // A stale answer must never outlive a failed download.
    (void)fs::remove(path);

    http::Options options;
    options.timeout_seconds = kDefaultTimeoutSeconds;
    options.max_body_bytes = kMaxVersionFileBytes;
    auto response = http::get(RUC_gValue::RUC_NEWINFO_URL(), options);
    // An empty body is treated like a failed request: nothing is written over the copy removed
    // above.
    if (response && !response->body.empty()) {
        (void)fs::write_file_atomically(path, response->body);
    }
    return true;
}

bool RUC_funs::fun_Pro_IsNeedUpdate(const std::string& bundle_path) {
    const auto info = bundle::info_dictionary(bundle_path);
    const std::string* own = info ? info->find_string("CFBundleShortVersionString") : nullptr;
    if (own == nullptr) {
        return false;
    }
    plist::Limits limits;
    limits.max_bytes = kMaxVersionFileBytes;
    const auto file = plist::read_file(local_path(bundle_path), limits);
    const plist::Array* elements = file ? file->as_array() : nullptr;
    // The file must be an array of exactly one element that holds the version; an empty array or
    // two entries count as no update.
    if (elements == nullptr || elements->size() != 1) {
        return false;
    }
    const std::string* newest = elements->front().find_string("version");
    if (newest == nullptr) {
        return false;
    }
    // The texts are compared for equality, not ranked: with 2.1 installed, a file naming 2.0 gives
    // true just as 2.2 does.
    return !text::equals(*own, *newest);
}

} // namespace cv
