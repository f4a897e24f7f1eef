// Sections embedded in an executable's image: the information list and job description a
// privileged helper carries ("__info_plist", "__launchd_plist"), here ELF sections of those names.
#pragma once

#include "platform/base/result.h"

#include <string>
#include <string_view>

namespace cv::bundle {

// The bytes of the section `name` of the 64-bit little-endian ELF image; an error for anything
// else, a malformed image, or no such section. Every offset is checked against the image.
Result<std::string> embedded_section(std::string_view image, std::string_view name);

} // namespace cv::bundle
