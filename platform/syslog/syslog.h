// The system log, as the helper and the self-removal write to it: priority notice, the text
// passed as the argument of "%s" so that no part of it is read as a format.
#pragma once

#include <string_view>

namespace cv::syslog {

void notice(std::string_view message);

} // namespace cv::syslog
