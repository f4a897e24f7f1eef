// Sections embedded in an executable's image: the information list and job description a
// privileged helper carries ("__info_plist", "__launchd_plist"), and the entitlements an
// executable was signed with ("__entitlements"), here ELF sections of those names.
#pragma once

#include "platform/base/result.h"
#include "platform/fs/fs.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace cv::bundle {

// The bytes of the section `name` of the 64-bit little-endian ELF image; an error for anything
// else, a malformed image, or no such section. Every offset is checked against the image.
Result<std::string> embedded_section(std::string_view image, std::string_view name);

// The same read from the executable file at path, of which only the headers and the section
// are read: ELOOP for a final link (never followed), EINVAL for what is no regular file, ENOEXEC
// for a malformed image, ENOENT without the section, EFBIG for a section over max_bytes.
Result<std::string> embedded_section_of_file(const std::string& path, std::string_view name,
                                             std::size_t max_bytes);

// The same for the file at relative inside folder, reached from the open folder.
Result<std::string> embedded_section_of_file(const fs::Folder& folder, const std::string& relative,
                                             std::string_view name, std::size_t max_bytes);

// The XML entitlements an executable carries, as the code signature holds them.
inline constexpr const char* kEntitlementsSection = "__entitlements";

} // namespace cv::bundle
