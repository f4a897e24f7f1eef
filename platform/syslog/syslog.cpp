/*
 * Hands messages to the C library's syslog.
 */
#include "platform/syslog/syslog.h"

#include <string>
#include <syslog.h>

namespace cv::syslog {

void notice(std::string_view message) {
    // A string_view may lack the ending null that %s needs.
    const std::string text(message);
    ::syslog(LOG_NOTICE, "%s", text.c_str());
}

} // namespace cv::syslog
