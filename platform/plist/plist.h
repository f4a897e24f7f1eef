// Property lists (XML and binary) through libplist, as an owned value tree.
// Everything read from disk is outside input: size and nesting are capped before parsing, and a
// file that is empty, truncated, cyclic, too deep or not a property list gives no value.
#pragma once

#include "platform/base/result.h"
#include "platform/base/unique_fd.h"
#include "platform/fs/fs.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace cv::plist {

struct Value;
using Array = std::vector<Value>;
using Dict = std::map<std::string, Value, std::less<>>;
struct Data {
    std::string bytes;
    bool operator==(const Data&) const = default;
};
using Date = std::chrono::system_clock::time_point;

struct Value {
    std::variant<std::string, bool, std::int64_t, double, Date, Data, Array, Dict> v;

    Value() : v(std::string()) {}
    Value(std::string s) : v(std::move(s)) {}   // NOLINT(google-explicit-constructor)
    Value(const char* s) : v(std::string(s)) {} // NOLINT(google-explicit-constructor)
    Value(bool b) : v(b) {}                     // NOLINT(google-explicit-constructor)
    Value(std::int64_t i) : v(i) {}             // NOLINT(google-explicit-constructor)
    Value(int i) : v(std::int64_t{i}) {}        // NOLINT(google-explicit-constructor)
    Value(double d) : v(d) {}                   // NOLINT(google-explicit-constructor)
    Value(Date d) : v(d) {}                     // NOLINT(google-explicit-constructor)
    Value(Data d) : v(std::move(d)) {}          // NOLINT(google-explicit-constructor)
    Value(Array a) : v(std::move(a)) {}         // NOLINT(google-explicit-constructor)
    Value(Dict d) : v(std::move(d)) {}          // NOLINT(google-explicit-constructor)

    const std::string* as_string() const { return std::get_if<std::string>(&v); }
    const Array* as_array() const { return std::get_if<Array>(&v); }
    const Dict* as_dict() const { return std::get_if<Dict>(&v); }
    const bool* as_bool() const { return std::get_if<bool>(&v); }
    const std::int64_t* as_integer() const { return std::get_if<std::int64_t>(&v); }

    // For a dictionary: the value under key, or null.
    const Value* find(std::string_view key) const;
    // For a dictionary: the text under key, or null when absent or not a text.
    const std::string* find_string(std::string_view key) const;

    bool operator==(const Value&) const = default;
};

// What a property list from outside may be: an information list, a launch job, a nested
// bundle's list, anything a user or an installer wrote. These defaults are the one set of caps
// every reader of such a file uses, so that one crafted file costs a reader at most a few times
// what a plain list of its size costs, and no reader takes a file another refuses.
struct Limits {
    std::size_t max_bytes = 1u << 20; // larger files are refused unread
    unsigned max_depth = 64;          // containers nested deeper are refused
    // Values the list expands to; a binary list may share one object from many places, so a
    // small file can stand for an enormous tree.
    std::size_t max_values = 1u << 16;
    // ... and no more than this many per byte of the list (plus a small allowance), so that the
    // work of one read stays in proportion to the file however it shares objects.
    std::size_t values_per_byte = 8;
    // Entries of one dictionary. libplist's XML reader looks each new key up among the entries
    // before it: one by one up to 250 entries, beyond that in a hash table of 4,096 buckets that
    // crafted keys all share. Up to this many, a dictionary costs the same whatever its keys.
    std::size_t max_dict_entries = 256;
    // Entries of all the dictionaries of the list together (a shared binary dictionary at each
    // use): the budget of the whole file.
    std::size_t max_entries = 1u << 14;
};

enum class Format { Xml, Binary };

// Parses XML or binary (detected from the content). No value for anything malformed. Integers
// are 64-bit signed: libplist 2.2.0 cannot tell an unsigned value beyond INT64_MAX from a negative
// one, so such a value comes back as its two's-complement bit pattern (2^64 - 1 reads as -1). A
// UID reads as an integer; invalid UTF-8 in texts and keys reads as U+FFFD. A binary text that
// holds U+0000 or a UTF-16 surrogate without its partner gives no value: libplist would abort on
// it or read it as another text. A dictionary that holds one key twice (as its texts read, so
// an ASCII and a UTF-16 "Program" are one key) gives no value: readers would take either entry.
// XML is read in the encoding the Mac's reader takes: a byte order mark (UTF-8, UTF-16 in
// either order), else the XML declaration's encoding (any character set ICU knows by that
// name), else UTF-8; an encoding it does not know, or bytes that are not text in it, give none.
std::optional<Value> parse(std::string_view bytes, const Limits& limits = {});

// Reads a regular file (never blocking on a FIFO or device) and parses it.
std::optional<Value> read_file(const std::string& path, const Limits& limits = {});
// The same, saying why nothing was read: the errno of a file that cannot be opened or read,
// EISDIR or EINVAL for what is not a regular file, EFBIG over the size cap, and EINVAL for
// bytes that are not a property list within the limits.
Result<Value> load_file(const std::string& path, const Limits& limits = {});

// A parsed property list kept in libplist's own form, for readers that want a few keys of a file
// without building the whole value tree (the scanner reads thousands of information lists).
// It passes the same checks as read_file.
class Document {
public:
    static std::optional<Document> read_file(const std::string& path, const Limits& limits = {});
    // The file at relative inside folder.
    static std::optional<Document> read_file(const fs::Folder& folder, const std::string& relative,
                                             const Limits& limits = {});

    bool is_dict() const;
    // For a dictionary root: the text under key (invalid UTF-8 replaced), or none when absent or
    // not a text.
    std::optional<std::string> find_string(const std::string& key) const;
    std::optional<std::string> find_string(const char* key) const;
    // The text reached through nested dictionaries, one key a level ({"NSExtension",
    // "NSExtensionPointIdentifier"}), or none when a level is absent or not of its kind.
    std::optional<std::string> find_string_at(std::span<const char* const> keys) const;
    // The texts under several keys; result[i] belongs to keys[i].
    std::vector<std::optional<std::string>>
    find_strings(const std::vector<const char*>& keys) const;
    // The same into out[i], which must be as long as keys.
    void find_strings(std::span<const char* const> keys,
                      std::span<std::optional<std::string>> out) const;
    std::optional<Value> to_value() const;

private:
    struct Free {
        void operator()(void* node) const;
    };
    Document() = default;
    static std::optional<Document> read_fd(const UniqueFd& fd, const std::string& path,
                                           const Limits& limits);
    std::unique_ptr<void, Free> root_;
};

// Apple's XML 1.0 property-list text (XML declaration, DOCTYPE, tab indentation).
std::string to_xml(const Value& value);
std::string to_binary(const Value& value);

// Writes atomically: a temporary file beside path, fsync, rename over path.
Status write_file(const std::string& path, const Value& value, Format format = Format::Xml,
                  unsigned mode = 0644);

} // namespace cv::plist
