// Shared by the property-list layer's own files; not for callers.
#pragma once

#include "platform/plist/plist.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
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
// without crashing, looping or doing more work than the limits allow for their size, and when no
// dictionary holds a key twice.
bool binary_ok(std::string_view bytes, const Limits& limits);

// The XML text (without a byte order mark) as UTF-8, read in its encoding: the bytes themselves
// for UTF-8, else their conversion, kept in `converted`. None for an unknown encoding or bytes
// that are not text in theirs.
std::optional<std::string_view> xml_as_utf8(std::string_view bytes, std::string& converted);

struct XmlCheck {
    bool ok = false;
    std::size_t keys = 0; // <key> elements directly inside dictionaries
    // Whether every key was plain text (no reference, section or comment in it, valid UTF-8), so
    // that the check compared them itself; otherwise only libplist's tree shows what each key
    // reads as, and keys_distinct must settle it.
    bool keys_compared = true;
};
XmlCheck xml_check(std::string_view bytes, const Limits& limits);

// For a tree whose keys the XML check could not compare: true when its dictionaries hold
// `keys` entries in all (libplist keeps one entry of a repeated key silently) and no two keys of
// one dictionary read alike.
bool keys_distinct(void* root, std::size_t keys);

// The libplist tree as a value; none for a node type a value cannot hold.
std::optional<Value> to_value(void* root);

// A libplist tree holding the value.
Node to_node(const Value& value);

} // namespace cv::plist::detail
