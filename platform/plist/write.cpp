// Values to libplist's tree, to Apple's XML and binary forms, and to files.
#include "platform/fs/fs.h"
#include "platform/plist/detail.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <plist/plist.h>

namespace cv::plist {
namespace detail {
namespace {

// Visitor over the alternatives of a Value. Each overload returns a raw new node that the caller
// must own; containers recurse through to_node, so stack use grows with the nesting.
struct Builder {
    plist_t operator()(const std::string& s) const { return plist_new_string(s.c_str()); }
    plist_t operator()(bool b) const { return plist_new_bool(b ? 1 : 0); }
    plist_t operator()(std::int64_t i) const {
        // A negative number is stored as its 64 raw bits, so -1 becomes 2^64 - 1; scalar casts it
        // back to -1.
        return plist_new_uint(static_cast<std::uint64_t>(i));
    }
    plist_t operator()(double d) const { return plist_new_real(d); }
    plist_t operator()(const Date& d) const {
        auto us =
            std::chrono::duration_cast<std::chrono::microseconds>(d.time_since_epoch()).count() -
            kAppleEpoch * 1'000'000;
        std::int64_t sec = us / 1'000'000;
        std::int64_t usec = us % 1'000'000;
        // Division truncates towards zero, so a time before Apple's epoch leaves a negative
        // remainder. -1,500,000 gives -1 s and -500,000 us, which becomes -2 s and +500,000 us,
        // the same instant.
        if (usec < 0) {
            usec += 1'000'000;
            --sec;
        }
        // libplist keeps seconds in 32 bits: dates outside its range are pinned to its ends.
        constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min();
        constexpr std::int64_t hi = std::numeric_limits<std::int32_t>::max();
        sec = std::clamp(sec, lo, hi);
        return plist_new_date(static_cast<std::int32_t>(sec), static_cast<std::int32_t>(usec));
    }
    plist_t operator()(const Data& d) const {
        return plist_new_data(d.bytes.data(), d.bytes.size());
    }
    plist_t operator()(const Array& a) const {
        plist_t node = plist_new_array();
        for (const Value& item : a) {
            // The array takes ownership of the child. Without release() the temporary Node would
            // free it as well.
            plist_array_append_item(node, to_node(item).release());
        }
        return node;
    }
    plist_t operator()(const Dict& d) const {
        plist_t node = plist_new_dict();
        for (const auto& [key, item] : d) {
            plist_dict_set_item(node, key.c_str(), to_node(item).release());
        }
        return node;
    }
};

} // namespace

void PlistFree::operator()(void* p) const {
    plist_free(p);
}

Node to_node(const Value& value) {
    return Node(std::visit(Builder{}, value.v));
}

} // namespace detail

std::string to_xml(const Value& value) {
    detail::Node root = detail::to_node(value);
    char* out = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(root.get(), &out, &length);
    // The pointer stays null when libplist fails; the empty string then tells write_file that
    // there is nothing to write.
    if (out == nullptr) {
        return {};
    }
    std::string text(out, length);
    plist_to_xml_free(out);
    return text;
}

std::string to_binary(const Value& value) {
    detail::Node root = detail::to_node(value);
    char* out = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root.get(), &out, &length);
    if (out == nullptr) {
        return {};
    }
    // The binary form contains NUL bytes, so the copy depends on the length.
    std::string bytes(out, length);
    plist_to_bin_free(out);
    return bytes;
}

Status write_file(const std::string& path, const Value& value, Format format, unsigned mode) {
    const std::string bytes = format == Format::Xml ? to_xml(value) : to_binary(value);
    // Checked before any file is touched, so a failed conversion leaves an existing file as it
    // was.
    if (bytes.empty()) {
        return Error{EINVAL, "property list could not be serialised: " + path};
    }
    return fs::write_file_atomically(path, bytes, mode);
}

} // namespace cv::plist
