// Reading: outside bytes pass the pre-checks, then libplist parses them into its tree, which
// becomes a value or stays a Document.
#include "platform/plist/plist.h"

#include "platform/base/unique_fd.h"
#include "platform/plist/detail.h"
#include "platform/text/text.h"

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <plist/plist.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace cv::plist {

const Value* Value::find(std::string_view key) const {
    const Dict* d = as_dict();
    if (d == nullptr) {
        return nullptr;
    }
    auto it = d->find(key);
    return it == d->end() ? nullptr : &it->second;
}

const std::string* Value::find_string(std::string_view key) const {
    const Value* found = find(key);
    return found == nullptr ? nullptr : found->as_string();
}

namespace {

using detail::Node;

// The libplist tree of bytes that passed every check, or none.
Node parse_node(std::string_view bytes, const Limits& limits) {
    constexpr std::size_t kLongest = std::numeric_limits<std::uint32_t>::max();
    if (bytes.empty() || bytes.size() > limits.max_bytes || bytes.size() > kLongest) {
        return nullptr;
    }
    plist_t root = nullptr;
    if (bytes.substr(0, 6) == "bplist") {
        if (!detail::binary_ok(bytes, limits)) {
            return nullptr;
        }
        plist_from_bin(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
        return Node(root);
    }
    // libplist reads UTF-8 alone, and refuses a byte order mark that the Mac's reader accepts.
    thread_local std::string converted;
    const auto text = detail::xml_as_utf8(bytes, converted);
    if (!text || text->empty() || text->size() > kLongest) {
        return nullptr;
    }
    const detail::XmlCheck check = detail::xml_check(*text, limits);
    if (check.ok) {
        plist_from_xml(text->data(), static_cast<std::uint32_t>(text->size()), &root);
    }
    Node node(root);
    if (converted.capacity() > (1u << 20)) {
        std::string().swap(converted); // keep no large buffer alive after an unusual file
    }
    if (node && !check.keys_compared && !detail::keys_distinct(node.get(), check.keys)) {
        return nullptr;
    }
    return node;
}

// The bytes of a regular file no larger than the cap; never blocks on a FIFO or device.
// Fills `bytes` (whose capacity a caller may reuse from one file to the next).
Status read_capped(const UniqueFd& fd, const std::string& path, const Limits& limits,
                   std::string& bytes) {
    if (!fd.valid()) {
        return Error::from_errno("cannot open " + path);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        return Error::from_errno("cannot read " + path);
    }
    if (!S_ISREG(st.st_mode)) {
        return Error{S_ISDIR(st.st_mode) ? EISDIR : EINVAL, "not a regular file: " + path};
    }
    if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > limits.max_bytes) {
        return Error{EFBIG, "larger than a property list may be here: " + path};
    }
    // Exactly the size seen, never more: a file that grows meanwhile cannot pass the cap, and the
    // common case costs one read.
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t have = 0;
    while (have < bytes.size()) {
        ssize_t n = ::read(fd.get(), bytes.data() + have, bytes.size() - have);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return Error::from_errno("cannot read " + path);
        }
        if (n == 0) {
            break;
        }
        have += static_cast<std::size_t>(n);
    }
    bytes.resize(have);
    return Ok{};
}

constexpr int kOpenFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;

Status read_capped(const std::string& path, const Limits& limits, std::string& bytes) {
    return read_capped(UniqueFd(::open(path.c_str(), kOpenFlags)), path, limits, bytes);
}

Error not_a_list(const std::string& path) {
    return Error{EINVAL, "not a property list this reader accepts: " + path};
}

} // namespace

std::optional<Value> parse(std::string_view bytes, const Limits& limits) {
    Node root = parse_node(bytes, limits);
    if (!root) {
        return std::nullopt;
    }
    return detail::to_value(root.get());
}

Result<Value> load_file(const std::string& path, const Limits& limits) {
    std::string bytes;
    if (auto read = read_capped(path, limits, bytes); !read) {
        return read.error();
    }
    auto value = parse(bytes, limits);
    if (!value) {
        return not_a_list(path);
    }
    return std::move(*value);
}

std::optional<Value> read_file(const std::string& path, const Limits& limits) {
    auto loaded = load_file(path, limits);
    if (!loaded) {
        return std::nullopt;
    }
    return std::move(loaded).value();
}

void Document::Free::operator()(void* node) const {
    plist_free(node);
}

std::optional<Document> Document::read_file(const std::string& path, const Limits& limits) {
    return read_fd(UniqueFd(::open(path.c_str(), kOpenFlags)), path, limits);
}

std::optional<Document> Document::read_file(const fs::Folder& folder, const std::string& relative,
                                            const Limits& limits) {
    return read_fd(UniqueFd(::openat(folder.descriptor(), relative.c_str(), kOpenFlags)), relative,
                   limits);
}

std::optional<Document> Document::read_fd(const UniqueFd& fd, const std::string& path,
                                          const Limits& limits) {
    // One buffer per thread: the scanner reads thousands of these one after another.
    thread_local std::string bytes;
    if (!read_capped(fd, path, limits, bytes)) {
        return std::nullopt;
    }
    Node root = parse_node(bytes, limits);
    if (bytes.capacity() > (1u << 20)) {
        std::string().swap(bytes); // keep no large buffer alive after an unusual file
    }
    if (!root) {
        return std::nullopt;
    }
    Document doc;
    doc.root_.reset(root.release());
    return doc;
}

bool Document::is_dict() const {
    return plist_get_node_type(root_.get()) == PLIST_DICT;
}

std::optional<std::string> Document::find_string(const std::string& key) const {
    return find_string(key.c_str());
}

std::optional<std::string> Document::find_string(const char* key) const {
    const char* const keys[] = {key};
    return find_string_at(keys);
}

std::optional<std::string> Document::find_string_at(std::span<const char* const> keys) const {
    plist_t item = root_.get();
    for (const char* key : keys) {
        if (item == nullptr || plist_get_node_type(item) != PLIST_DICT) {
            return std::nullopt;
        }
        item = plist_dict_get_item(item, key);
    }
    if (keys.empty() || item == nullptr || plist_get_node_type(item) != PLIST_STRING) {
        return std::nullopt;
    }
    std::uint64_t n = 0;
    const char* p = plist_get_string_ptr(item, &n);
    return p == nullptr ? std::string()
                        : text::to_valid_utf8(std::string_view(p, static_cast<std::size_t>(n)));
}

std::vector<std::optional<std::string>>
Document::find_strings(const std::vector<const char*>& keys) const {
    // One lookup per key is one pass over the entries, without making a text of every key as
    // the dictionary iterator does; the scanner takes only a few keys.
    std::vector<std::optional<std::string>> found(keys.size());
    find_strings(keys, found);
    return found;
}

void Document::find_strings(std::span<const char* const> keys,
                            std::span<std::optional<std::string>> out) const {
    for (std::size_t i = 0; i < keys.size() && i < out.size(); ++i) {
        out[i] = find_string(keys[i]);
    }
}

std::optional<Value> Document::to_value() const {
    return detail::to_value(root_.get());
}

} // namespace cv::plist
