#include "platform/plist/plist.h"

#include "platform/fs/fs.h"
#include "platform/text/text.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <limits>
#include <plist/plist.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

// libplist counts dates from 2001-01-01 00:00:00 UTC.
constexpr std::int64_t kAppleEpoch = 978307200;

struct PlistFree {
    void operator()(void* p) const { plist_free(p); }
};
using Node = std::unique_ptr<void, PlistFree>;

constexpr std::string_view kBinaryMagic = "bplist00";

// --- Checks before libplist sees the bytes ----------------------------------------------------

bool starts_with_at(std::string_view s, std::size_t i, std::string_view what) {
    return s.size() - i >= what.size() && s.compare(i, what.size(), what) == 0;
}

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == ':' || c == '.';
}

// Counts open <dict>/<array> elements; comments, CDATA, processing instructions and declarations
// are skipped whole. Over-counts on purpose (a close tag of a never-opened element is ignored).
bool xml_depth_ok(std::string_view s, unsigned max_depth) {
    unsigned depth = 0;
    std::size_t i = 0;
    auto skip_past = [&](std::string_view end) {
        std::size_t at = s.find(end, i);
        if (at == std::string_view::npos) {
            return false;
        }
        i = at + end.size();
        return true;
    };
    while ((i = s.find('<', i)) != std::string_view::npos) {
        // Most tags are plain: look at the next character before any longer comparison.
        const char next = i + 1 < s.size() ? s[i + 1] : '\0';
        if (next == '!' && starts_with_at(s, i, "<!--")) {
            i += 4;
            if (!skip_past("-->")) {
                return false;
            }
            continue;
        }
        if (next == '!' && starts_with_at(s, i, "<![CDATA[")) {
            i += 9;
            if (!skip_past("]]>")) {
                return false;
            }
            continue;
        }
        if (next == '?') {
            i += 2;
            if (!skip_past("?>")) {
                return false;
            }
            continue;
        }
        if (next == '!') {
            i += 2;
            if (!skip_past(">")) {
                return false;
            }
            continue;
        }
        const bool closing = next == '/';
        i += closing ? 2 : 1;
        std::size_t name_start = i;
        while (i < s.size() && is_name_char(s[i])) {
            ++i;
        }
        std::string_view name = s.substr(name_start, i - name_start);
        std::size_t end = s.find('>', i);
        if (end == std::string_view::npos) {
            return false;
        }
        bool self_closing = end > i && s[end - 1] == '/';
        i = end + 1;
        if (name != "dict" && name != "array") {
            continue;
        }
        if (closing) {
            depth = depth > 0 ? depth - 1 : 0;
        } else if (!self_closing && ++depth > max_depth) {
            return false;
        }
    }
    return true;
}

std::uint64_t read_be(std::string_view s, std::size_t at, std::size_t width) {
    std::uint64_t v = 0;
    for (std::size_t k = 0; k < width; ++k) {
        v = (v << 8) | static_cast<unsigned char>(s[at + k]);
    }
    return v;
}

// Walks the binary format's own structure (trailer, offset table, every object's extent and
// references) so that libplist only ever sees an acyclic list within the depth and size caps.
class BinaryCheck {
public:
    BinaryCheck(std::string_view s, const Limits& limits) : s_(s), limits_(limits) {}

    bool ok() {
        if (s_.size() < kBinaryMagic.size() + 1 + kTrailer) {
            return false;
        }
        end_ = s_.size() - kTrailer;
        offset_size_ = static_cast<unsigned char>(s_[end_ + 6]);
        ref_size_ = static_cast<unsigned char>(s_[end_ + 7]);
        std::uint64_t count = read_be(s_, end_ + 8, 8);
        std::uint64_t top = read_be(s_, end_ + 16, 8);
        std::uint64_t table = read_be(s_, end_ + 24, 8);
        if (offset_size_ < 1 || offset_size_ > 8 || ref_size_ < 1 || ref_size_ > 8) {
            return false;
        }
        if (count == 0 || top >= count || table < kBinaryMagic.size() || table >= end_ ||
            count > (end_ - table) / offset_size_) {
            return false;
        }
        count_ = static_cast<std::size_t>(count);
        table_ = static_cast<std::size_t>(table);
        if (ref_size_ < 8 && count_ > (std::uint64_t{1} << (8 * ref_size_))) {
            return false;
        }
        objects_.assign(count_, Object{});
        for (std::size_t k = 0; k < count_; ++k) {
            std::uint64_t off = read_be(s_, table_ + k * offset_size_, offset_size_);
            if (off < kBinaryMagic.size() || off >= end_) {
                return false;
            }
            objects_[k].offset = static_cast<std::size_t>(off);
        }
        return walk(static_cast<std::size_t>(top));
    }

private:
    static constexpr std::size_t kTrailer = 32;

    enum class State : unsigned char { Unseen, Open, Done };
    struct Object {
        std::size_t offset = 0;
        State state = State::Unseen;
        unsigned height = 0;      // containers below, this one included
        std::uint64_t values = 0; // values it expands to (shared objects once per use)
        std::size_t refs = 0;     // first reference, for containers
        std::size_t nrefs = 0;
    };

    // Reads an object's header: its references for containers, its extent for scalars.
    bool inspect(Object& o) {
        std::size_t at = o.offset;
        auto marker = static_cast<unsigned char>(s_[at]);
        unsigned kind = marker >> 4;
        unsigned low = marker & 0x0fu;
        ++at;
        auto need = [&](std::uint64_t n) { return n <= end_ - at; };
        auto count = [&](std::uint64_t& n) {
            if (low != 0x0f) {
                n = low;
                return true;
            }
            if (!need(1)) {
                return false;
            }
            auto int_marker = static_cast<unsigned char>(s_[at]);
            if ((int_marker >> 4) != 0x1 || (int_marker & 0x0fu) > 3) {
                return false;
            }
            std::size_t width = std::size_t{1} << (int_marker & 0x0fu);
            ++at;
            if (!need(width)) {
                return false;
            }
            n = read_be(s_, at, width);
            at += width;
            return true;
        };
        std::uint64_t n = 0;
        switch (kind) {
        case 0x0:
            return low == 0x0 || low == 0x8 || low == 0x9 || low == 0xf;
        case 0x1:
            return low <= 4 && need(std::uint64_t{1} << low);
        case 0x2:
            return (low == 2 || low == 3) && need(std::uint64_t{1} << low);
        case 0x3:
            return low == 3 && need(8);
        case 0x4:
        case 0x5:
            return count(n) && need(n);
        case 0x6:
            return count(n) && n <= (end_ - at) / 2;
        case 0x8:
            return need(low + 1u);
        case 0xa:
        case 0xc:
        case 0xd: {
            if (!count(n)) {
                return false;
            }
            std::uint64_t slots = n;
            if (kind == 0xd) {
                if (n > std::numeric_limits<std::uint64_t>::max() / 2) {
                    return false;
                }
                slots = 2 * n;
            }
            if (slots > (end_ - at) / ref_size_) {
                return false;
            }
            o.refs = at;
            o.nrefs = static_cast<std::size_t>(slots);
            return true;
        }
        default:
            return false;
        }
    }

    // Post-order walk with an explicit stack: a reference to an object still open is a cycle.
    bool walk(std::size_t top) {
        struct Frame {
            std::size_t index;
            std::size_t next = 0;
        };
        std::vector<Frame>& stack = scratch<Frame>();
        stack.clear();
        auto open = [&](std::size_t index) {
            Object& o = objects_[index];
            if (!inspect(o)) {
                return false;
            }
            o.state = State::Open;
            o.height = is_container(o) ? 1 : 0;
            o.values = 1;
            stack.push_back(Frame{index});
            return stack.size() <= std::size_t{limits_.max_depth} + 1;
        };
        if (!open(top)) {
            return false;
        }
        while (!stack.empty()) {
            Frame& f = stack.back();
            Object& o = objects_[f.index];
            if (f.next == o.nrefs) {
                o.state = State::Done;
                if (o.height > limits_.max_depth || o.values > limits_.max_values) {
                    return false;
                }
                std::size_t done = f.index;
                stack.pop_back();
                if (!stack.empty()) {
                    Object& parent = objects_[stack.back().index];
                    parent.height = std::max(parent.height, objects_[done].height + 1);
                    parent.values += objects_[done].values;
                    if (parent.values > limits_.max_values) {
                        return false;
                    }
                }
                continue;
            }
            std::uint64_t ref = read_be(s_, o.refs + f.next * ref_size_, ref_size_);
            ++f.next;
            if (ref >= count_) {
                return false;
            }
            Object& child = objects_[static_cast<std::size_t>(ref)];
            if (child.state == State::Open) {
                return false;
            }
            if (child.state == State::Done) {
                o.height = std::max(o.height, child.height + 1);
                o.values += child.values;
                if (o.values > limits_.max_values) {
                    return false;
                }
                continue;
            }
            if (!open(static_cast<std::size_t>(ref))) {
                return false;
            }
        }
        return true;
    }

    bool is_container(const Object& o) const {
        unsigned kind = static_cast<unsigned char>(s_[o.offset]) >> 4;
        return kind == 0xa || kind == 0xc || kind == 0xd;
    }

    std::string_view s_;
    const Limits& limits_;
    std::size_t end_ = 0;
    std::size_t table_ = 0;
    std::size_t count_ = 0;
    std::size_t offset_size_ = 0;
    std::size_t ref_size_ = 0;
    // Reused by every check on this thread: a fresh buffer per list costs the allocator more than
    // the check itself.
    std::vector<Object>& objects_ = scratch<Object>();

    template <typename T>
    static std::vector<T>& scratch() {
        thread_local std::vector<T> buffer;
        return buffer;
    }
};

// --- libplist tree to Value -------------------------------------------------------------------

std::optional<Value> scalar(plist_t node) {
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        std::uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return Value(b != 0);
    }
    case PLIST_UINT: {
        // libplist 2.2.0 keeps every integer as 64 raw bits: negatives and values beyond
        // INT64_MAX look alike, so the bits are read as signed.
        std::uint64_t u = 0;
        plist_get_uint_val(node, &u);
        return Value(static_cast<std::int64_t>(u));
    }
    case PLIST_UID: {
        std::uint64_t u = 0;
        plist_get_uid_val(node, &u);
        return Value(static_cast<std::int64_t>(u));
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return Value(d);
    }
    case PLIST_STRING: {
        std::uint64_t n = 0;
        const char* p = plist_get_string_ptr(node, &n);
        if (p == nullptr) {
            return Value(std::string());
        }
        return Value(text::to_valid_utf8(std::string_view(p, static_cast<std::size_t>(n))));
    }
    case PLIST_DATE: {
        std::int32_t sec = 0;
        std::int32_t usec = 0;
        plist_get_date_val(node, &sec, &usec);
        auto since_unix =
            std::chrono::seconds(std::int64_t{sec} + kAppleEpoch) + std::chrono::microseconds(usec);
        return Value(Date(std::chrono::duration_cast<Date::duration>(since_unix)));
    }
    case PLIST_DATA: {
        std::uint64_t n = 0;
        const char* p = plist_get_data_ptr(node, &n);
        return Value(
            Data{p == nullptr ? std::string() : std::string(p, static_cast<std::size_t>(n))});
    }
    default:
        return std::nullopt;
    }
}

// Iterative, though the depth is already capped: each frame fills one container.
std::optional<Value> convert(plist_t root) {
    plist_type root_type = plist_get_node_type(root);
    if (root_type != PLIST_ARRAY && root_type != PLIST_DICT) {
        return scalar(root);
    }
    struct Frame {
        plist_t node;
        Value value;
        std::uint32_t next = 0;
        void* iter = nullptr;
        std::string key; // where this frame goes in its parent dictionary
    };
    auto make_frame = [](plist_t node) {
        Frame f{node,
                plist_get_node_type(node) == PLIST_ARRAY ? Value(Array{}) : Value(Dict{}),
                0,
                nullptr,
                {}};
        if (plist_get_node_type(node) == PLIST_DICT) {
            plist_dict_new_iter(node, &f.iter);
        }
        return f;
    };
    std::vector<Frame> stack;
    stack.push_back(make_frame(root));
    std::optional<Value> result;
    auto cleanup = [&] {
        for (Frame& f : stack) {
            std::free(f.iter);
        }
    };
    while (!stack.empty()) {
        Frame& f = stack.back();
        plist_t child = nullptr;
        std::string key;
        if (std::holds_alternative<Array>(f.value.v)) {
            if (f.next < plist_array_get_size(f.node)) {
                child = plist_array_get_item(f.node, f.next++);
                if (child == nullptr) {
                    cleanup();
                    return std::nullopt;
                }
            }
        } else {
            char* raw_key = nullptr;
            plist_dict_next_item(f.node, f.iter, &raw_key, &child);
            if (raw_key != nullptr) {
                key = text::to_valid_utf8(raw_key);
                std::free(raw_key);
            }
        }
        if (child == nullptr) {
            Frame done = std::move(stack.back());
            stack.pop_back();
            std::free(done.iter);
            if (stack.empty()) {
                result = std::move(done.value);
                break;
            }
            Value& parent = stack.back().value;
            if (auto* a = std::get_if<Array>(&parent.v)) {
                a->push_back(std::move(done.value));
            } else {
                std::get<Dict>(parent.v).insert_or_assign(std::move(done.key),
                                                          std::move(done.value));
            }
            continue;
        }
        plist_type t = plist_get_node_type(child);
        if (t == PLIST_ARRAY || t == PLIST_DICT) {
            Frame next = make_frame(child);
            next.key = std::move(key);
            stack.push_back(std::move(next));
            continue;
        }
        std::optional<Value> v = scalar(child);
        if (!v) {
            cleanup();
            return std::nullopt;
        }
        if (auto* a = std::get_if<Array>(&f.value.v)) {
            a->push_back(std::move(*v));
        } else {
            std::get<Dict>(f.value.v).insert_or_assign(std::move(key), std::move(*v));
        }
    }
    return result;
}

// --- Value to libplist tree -------------------------------------------------------------------

Node build(const Value& value);

struct Builder {
    plist_t operator()(const std::string& s) const { return plist_new_string(s.c_str()); }
    plist_t operator()(bool b) const { return plist_new_bool(b ? 1 : 0); }
    plist_t operator()(std::int64_t i) const {
        return plist_new_uint(static_cast<std::uint64_t>(i));
    }
    plist_t operator()(double d) const { return plist_new_real(d); }
    plist_t operator()(const Date& d) const {
        auto us =
            std::chrono::duration_cast<std::chrono::microseconds>(d.time_since_epoch()).count() -
            kAppleEpoch * 1'000'000;
        std::int64_t sec = us / 1'000'000;
        std::int64_t usec = us % 1'000'000;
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
            plist_array_append_item(node, build(item).release());
        }
        return node;
    }
    plist_t operator()(const Dict& d) const {
        plist_t node = plist_new_dict();
        for (const auto& [key, item] : d) {
            plist_dict_set_item(node, key.c_str(), build(item).release());
        }
        return node;
    }
};

Node build(const Value& value) {
    return Node(std::visit(Builder{}, value.v));
}

bool fits_u32(std::size_t n) {
    return n <= std::numeric_limits<std::uint32_t>::max();
}

// The libplist tree of bytes that passed every check, or none.
Node parse_node(std::string_view bytes, const Limits& limits) {
    if (bytes.empty() || bytes.size() > limits.max_bytes || !fits_u32(bytes.size())) {
        return nullptr;
    }
    plist_t root = nullptr;
    auto length = static_cast<std::uint32_t>(bytes.size());
    if (bytes.substr(0, 6) == "bplist") {
        if (bytes.substr(0, kBinaryMagic.size()) != kBinaryMagic ||
            !BinaryCheck(bytes, limits).ok()) {
            return nullptr;
        }
        plist_from_bin(bytes.data(), length, &root);
    } else {
        // libplist refuses a byte order mark that the Mac's reader accepts.
        if (bytes.substr(0, 3) == "\xef\xbb\xbf") {
            bytes.remove_prefix(3);
            length -= 3;
        }
        if (!xml_depth_ok(bytes, limits.max_depth)) {
            return nullptr;
        }
        plist_from_xml(bytes.data(), length, &root);
    }
    return Node(root);
}

// The bytes of a regular file no larger than the cap; never blocks on a FIFO or device.
// Fills `bytes` (whose capacity a caller may reuse from one file to the next).
bool read_capped(const std::string& path, const Limits& limits, std::string& bytes) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
        static_cast<std::uint64_t>(st.st_size) > limits.max_bytes) {
        return false;
    }
    // Exactly the size seen, never more: a file that grows meanwhile cannot pass the cap, and the
    // common case costs one read.
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t have = 0;
    while (have < bytes.size()) {
        ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            break;
        }
        have += static_cast<std::size_t>(n);
    }
    bytes.resize(have);
    return true;
}

} // namespace

std::optional<Value> parse(std::string_view bytes, const Limits& limits) {
    Node root = parse_node(bytes, limits);
    if (!root) {
        return std::nullopt;
    }
    return convert(root.get());
}

std::optional<Value> read_file(const std::string& path, const Limits& limits) {
    std::string bytes;
    if (!read_capped(path, limits, bytes)) {
        return std::nullopt;
    }
    return parse(bytes, limits);
}

void Document::Free::operator()(void* node) const {
    plist_free(node);
}

std::optional<Document> Document::read_file(const std::string& path, const Limits& limits) {
    // One buffer per thread: the scanner reads thousands of these one after another.
    thread_local std::string bytes;
    if (!read_capped(path, limits, bytes)) {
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
    if (!is_dict()) {
        return std::nullopt;
    }
    plist_t item = plist_dict_get_item(root_.get(), key);
    if (item == nullptr || plist_get_node_type(item) != PLIST_STRING) {
        return std::nullopt;
    }
    std::uint64_t n = 0;
    const char* p = plist_get_string_ptr(item, &n);
    return p == nullptr ? std::string()
                        : text::to_valid_utf8(std::string_view(p, static_cast<std::size_t>(n)));
}

std::vector<std::optional<std::string>>
Document::find_strings(const std::vector<const char*>& keys) const {
    // libplist's dictionary iterator walks its child list from the start on every step, so a
    // lookup per key is the cheaper way to take a few keys.
    std::vector<std::optional<std::string>> found;
    found.reserve(keys.size());
    for (const char* key : keys) {
        found.push_back(find_string(key));
    }
    return found;
}

std::optional<Value> Document::to_value() const {
    return convert(root_.get());
}

std::string to_xml(const Value& value) {
    Node root = build(value);
    char* out = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(root.get(), &out, &length);
    if (out == nullptr) {
        return {};
    }
    std::string text(out, length);
    plist_to_xml_free(out);
    return text;
}

std::string to_binary(const Value& value) {
    Node root = build(value);
    char* out = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root.get(), &out, &length);
    if (out == nullptr) {
        return {};
    }
    std::string bytes(out, length);
    plist_to_bin_free(out);
    return bytes;
}

Status write_file(const std::string& path, const Value& value, Format format, unsigned mode) {
    const std::string bytes = format == Format::Xml ? to_xml(value) : to_binary(value);
    if (bytes.empty()) {
        return Error{EINVAL, "property list could not be serialised: " + path};
    }
    return fs::write_file_atomically(path, bytes, mode);
}

} // namespace cv::plist
