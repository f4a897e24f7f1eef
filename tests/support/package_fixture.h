// Receipts as a package install leaves them in /private/var/db/receipts: ID.plist with the
// package's identifier and install prefix, ID.bom with the paths it installed. Written with
// libplist and the fixtures' own BOM writer, so no code is shared with the readers they test.
#pragma once

#include "platform/base/result.h"
#include "tests/support/bom_writer.h"

#include <string>
#include <vector>

namespace cv::test {

inline constexpr const char* kReceiptsFolder = "/private/var/db/receipts";

// Writes ID.plist and ID.bom (root's, mode 0644) into the receipts folder, which it makes
// (root's, mode 0755) when it is missing.
cv::Status write_receipt(const std::string& id, const std::string& prefix,
                         const std::vector<bom::Record>& records);

// The receipt of what lies on the disk now, as an installer lists it: each path (relative to
// the prefix) with every folder on its way, and everything inside a path that is a folder, each
// with its type on the disk (a link as a link, never followed).
cv::Status write_receipt_of_disk(const std::string& id, const std::string& prefix,
                                 const std::vector<std::string>& paths);

} // namespace cv::test
