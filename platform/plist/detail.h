// Shared by the property-list layer's own files; not for callers.
#pragma once

#include "platform/plist/plist.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

namespace cv::plist::detail {

constexpr std::string_view kBinaryMagic = "bplist00";

// libplist counts dates from 2001-01-01 00:00:00 UTC.
constexpr std::int64_t kAppleEpoch = 978307200;

struct PlistFree {
    void operator()(void* p) const;
};
// A libplist node (plist_t) and what hangs below it.
using Node = std::unique_ptr<void, PlistFree>;

// Checks run on outside bytes before libplist sees them: true when libplist can parse them
// without crashing, looping or doing more work than the limits allow for their size.
bool xml_ok(std::string_view bytes, const Limits& limits);
bool binary_ok(std::string_view bytes, const Limits& limits);

// The libplist tree as a value; none for a node type a value cannot hold.
std::optional<Value> to_value(void* root);

// A libplist tree holding the value.
Node to_node(const Value& value);

} // namespace cv::plist::detail
