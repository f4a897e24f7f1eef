// Outside bytes are checked here before libplist sees them: libplist 2.2 trusts its input (a
// cycle or a huge count loops or exhausts memory, a key holding U+0000 fails an assertion and
// aborts the process), some of its readers cost time that grows faster than the file, and it
// takes any dictionary key twice (XML keeps the last entry, binary both, so readers differ).
#include "platform/plist/detail.h"
#include "platform/text/text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <span>
#include <vector>

namespace cv::plist::detail {
namespace {

bool starts_with_at(std::string_view s, std::size_t i, std::string_view what) {
    return s.size() - i >= what.size() && s.compare(i, what.size(), what) == 0;
}

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == ':' || c == '.';
}

std::uint64_t read_be(std::string_view s, std::size_t at, std::size_t width) {
    std::uint64_t v = 0;
    for (std::size_t k = 0; k < width; ++k) {
        v = (v << 8) | static_cast<unsigned char>(s[at + k]);
    }
    return v;
}

// What a list of this size may expand to: sharing lets a small binary list stand for a huge
// tree, so the work of reading one is held in proportion to its bytes.
std::uint64_t value_budget(std::size_t bytes, const Limits& limits) {
    constexpr std::uint64_t kAllowance = 1024;
    const std::uint64_t per_byte = limits.values_per_byte;
    const std::uint64_t room = (std::numeric_limits<std::uint64_t>::max() - kAllowance);
    const std::uint64_t in_proportion =
        per_byte != 0 && bytes > room / per_byte ? room : kAllowance + per_byte * bytes;
    return std::min<std::uint64_t>(limits.max_values, in_proportion);
}

// Texts libplist would change or choke on: U+0000 (as a key it aborts the process, elsewhere it
// cuts the text short) and, in UTF-16, a surrogate without its partner, which libplist drops
// silently, so "Pro\uD800gram" would read as "Program".
bool ascii_text_ok(std::string_view s, std::size_t at, std::uint64_t n) {
    return std::memchr(s.data() + at, '\0', static_cast<std::size_t>(n)) == nullptr;
}

// Keys of one dictionary, as readers read them: true when no two are alike. Pairs for a few,
// sorted beyond.
bool all_distinct(std::span<std::string_view> keys) {
    constexpr std::size_t kFew = 8;
    if (keys.size() <= kFew) {
        for (std::size_t a = 0; a < keys.size(); ++a) {
            for (std::size_t b = a + 1; b < keys.size(); ++b) {
                if (keys[a] == keys[b]) {
                    return false;
                }
            }
        }
        return true;
    }
    std::sort(keys.begin(), keys.end());
    return std::adjacent_find(keys.begin(), keys.end()) == keys.end();
}

void append_utf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xc0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xe0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    }
}

bool utf16_text_ok(std::string_view s, std::size_t at, std::uint64_t units) {
    bool want_low = false;
    for (std::uint64_t k = 0; k < units; ++k) {
        const auto u = static_cast<std::uint16_t>(read_be(s, at + 2 * k, 2));
        const bool high = u >= 0xd800 && u <= 0xdbff;
        const bool low = u >= 0xdc00 && u <= 0xdfff;
        if (u == 0 || low != want_low || (want_low && high)) {
            return false;
        }
        want_low = high;
    }
    return !want_low;
}

// Walks the binary format's own structure (trailer, offset table, every object's extent and
// references) so that libplist only ever sees an acyclic list within the caps.
class BinaryCheck {
public:
    BinaryCheck(std::string_view s, const Limits& limits)
        : s_(s), limits_(limits), budget_(value_budget(s.size(), limits)) {}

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
        unsigned height = 0;       // containers below, this one included
        std::uint64_t values = 0;  // values it expands to (shared objects once per use)
        std::uint64_t entries = 0; // dictionary entries it expands to, likewise
        std::size_t refs = 0;      // first reference, for containers
        std::size_t nrefs = 0;
    };

    // Reads an object's header: its references for containers, its extent and text for scalars.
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
            return count(n) && need(n);
        case 0x5:
            return count(n) && need(n) && ascii_text_ok(s_, at, n);
        case 0x6:
            return count(n) && n <= (end_ - at) / 2 && utf16_text_ok(s_, at, n);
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
                if (n > limits_.max_dict_entries) {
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

    // Where the text of a string object lies: its first byte and its length in units. False for
    // an object that is no text. Only for objects inspect has passed.
    bool text_extent(const Object& o, bool& utf16, std::size_t& at, std::uint64_t& n) const {
        const auto marker = static_cast<unsigned char>(s_[o.offset]);
        const unsigned kind = marker >> 4;
        if (kind != 0x5 && kind != 0x6) {
            return false;
        }
        utf16 = kind == 0x6;
        at = o.offset + 1;
        n = marker & 0x0fu;
        if (n == 0x0f) {
            const std::size_t width = std::size_t{1}
                                      << (static_cast<unsigned char>(s_[at]) & 0x0fu);
            n = read_be(s_, at + 1, width);
            at += 1 + width;
        }
        return true;
    }

    // A key's text as a reader sees it: the bytes of an ASCII object (libplist copies them as
    // they stand, and readers replace what is not UTF-8), a UTF-16 one in UTF-8.
    bool key_text(const Object& o, std::string_view& text) {
        bool utf16 = false;
        std::size_t at = 0;
        std::uint64_t n = 0;
        if (!text_extent(o, utf16, at, n)) {
            return false;
        }
        if (!utf16) {
            text = s_.substr(at, static_cast<std::size_t>(n));
            if (!text::is_valid_utf8(text)) {
                text = owned_keys_.emplace_back(text::to_valid_utf8(text));
            }
            return true;
        }
        std::string& out = owned_keys_.emplace_back();
        for (std::uint64_t k = 0; k < n; ++k) {
            std::uint32_t u = static_cast<std::uint32_t>(read_be(s_, at + 2 * k, 2));
            if (u >= 0xd800 && u <= 0xdbff) { // its partner follows: utf16_text_ok saw to it
                ++k;
                const auto low = static_cast<std::uint32_t>(read_be(s_, at + 2 * k, 2));
                u = 0x10000 + ((u - 0xd800) << 10) + (low - 0xdc00);
            }
            append_utf8(out, u);
        }
        text = out;
        return true;
    }

    // Every key of a finished dictionary is a text, and no two read alike.
    bool keys_distinct(const Object& o) {
        keys_.clear();
        owned_keys_.clear();
        for (std::size_t k = 0; k < o.nrefs / 2; ++k) {
            const std::uint64_t ref = read_be(s_, o.refs + k * ref_size_, ref_size_);
            std::string_view text;
            if (!key_text(objects_[static_cast<std::size_t>(ref)], text)) {
                return false;
            }
            keys_.push_back(text);
        }
        return all_distinct(keys_);
    }

    bool is_dict(const Object& o) const {
        return (static_cast<unsigned char>(s_[o.offset]) >> 4) == 0xd;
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
            o.entries = is_dict(o) ? o.nrefs / 2 : 0;
            if (o.entries > limits_.max_entries) {
                return false;
            }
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
                if (o.height > limits_.max_depth || o.values > budget_ ||
                    (is_dict(o) && !keys_distinct(o))) {
                    return false;
                }
                std::size_t done = f.index;
                stack.pop_back();
                if (!stack.empty() && !add_to(objects_[stack.back().index], objects_[done])) {
                    return false;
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
                if (!add_to(o, child)) {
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

    // A finished child counts in its parent, once per reference.
    bool add_to(Object& parent, const Object& child) const {
        parent.height = std::max(parent.height, child.height + 1);
        parent.values += child.values;
        parent.entries += child.entries;
        return parent.values <= budget_ && parent.entries <= limits_.max_entries;
    }

    bool is_container(const Object& o) const {
        unsigned kind = static_cast<unsigned char>(s_[o.offset]) >> 4;
        return kind == 0xa || kind == 0xc || kind == 0xd;
    }

    std::string_view s_;
    const Limits& limits_;
    std::uint64_t budget_;
    std::size_t end_ = 0;
    std::size_t table_ = 0;
    std::size_t count_ = 0;
    std::size_t offset_size_ = 0;
    std::size_t ref_size_ = 0;
    // Reused by every check on this thread: a fresh buffer per list costs the allocator more than
    // the check itself.
    std::vector<Object>& objects_ = scratch<Object>();
    std::vector<std::string_view>& keys_ = scratch<std::string_view>();
    // Keys that had to be converted; a deque keeps each where it is as more are added.
    std::deque<std::string>& owned_keys_ = owned_scratch();

    static std::deque<std::string>& owned_scratch() {
        thread_local std::deque<std::string> buffer;
        return buffer;
    }

    template <typename T>
    static std::vector<T>& scratch() {
        thread_local std::vector<T> buffer;
        return buffer;
    }
};

} // namespace

// Counts open <dict>/<array> elements and the keys of each open dictionary, and compares the
// keys of each dictionary as it closes; comments, CDATA, processing instructions and declarations
// are skipped whole. Over-counts on purpose (a close tag of a never-opened element is ignored).
// XML 1.0 allows no NUL character anywhere.
XmlCheck xml_check(std::string_view s, const Limits& limits) {
    XmlCheck check;
    if (s.find('\0') != std::string_view::npos) {
        return check;
    }
    // Entries of each open container; none for an array. keys holds the plain keys of every
    // open dictionary, each dictionary's from its `first`.
    struct Open {
        bool dict;
        std::size_t keys = 0;
        std::size_t first = 0;
    };
    thread_local std::vector<Open> open;
    thread_local std::vector<std::string_view> keys;
    open.clear();
    keys.clear();
    std::size_t i = 0;
    auto skip_past = [&](std::string_view end) {
        std::size_t at = s.find(end, i);
        if (at == std::string_view::npos) {
            return false;
        }
        i = at + end.size();
        return true;
    };
    // The key whose open tag ended just before i: plain text up to its close tag, or left to the
    // tree.
    auto take_key = [&](bool self_closing) {
        if (self_closing) {
            keys.emplace_back();
            return true;
        }
        const std::size_t lt = s.find('<', i);
        if (lt == std::string_view::npos) {
            return false;
        }
        const std::string_view key = s.substr(i, lt - i);
        if (starts_with_at(s, lt, "</key>") && key.find('&') == std::string_view::npos &&
            text::is_valid_utf8(key)) {
            keys.push_back(key);
        } else {
            check.keys_compared = false;
        }
        i = lt;
        return true;
    };
    while ((i = s.find('<', i)) != std::string_view::npos) {
        // Most tags are plain: look at the next character before any longer comparison.
        const char next = i + 1 < s.size() ? s[i + 1] : '\0';
        if (next == '!' && starts_with_at(s, i, "<!--")) {
            i += 4;
            if (!skip_past("-->")) {
                return check;
            }
            continue;
        }
        if (next == '!' && starts_with_at(s, i, "<![CDATA[")) {
            i += 9;
            if (!skip_past("]]>")) {
                return check;
            }
            continue;
        }
        if (next == '?') {
            i += 2;
            if (!skip_past("?>")) {
                return check;
            }
            continue;
        }
        if (next == '!') {
            i += 2;
            if (!skip_past(">")) {
                return check;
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
            return check;
        }
        bool self_closing = end > i && s[end - 1] == '/';
        i = end + 1;
        if (name == "key" && !closing && !open.empty() && open.back().dict) {
            if (++open.back().keys > limits.max_dict_entries || ++check.keys > limits.max_entries ||
                !take_key(self_closing)) {
                return check;
            }
            continue;
        }
        if (name != "dict" && name != "array") {
            continue;
        }
        if (closing) {
            if (!open.empty()) {
                const std::size_t first = open.back().first;
                if (!all_distinct(std::span(keys).subspan(first))) {
                    return check;
                }
                keys.resize(first);
                open.pop_back();
            }
        } else if (!self_closing) {
            open.push_back(Open{name == "dict", 0, keys.size()});
            if (open.size() > limits.max_depth) {
                return check;
            }
        }
    }
    check.ok = true;
    return check;
}

namespace {

bool is_xml_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The encoding an XML declaration names, or none: no declaration, no encoding in it.
std::optional<std::string_view> declared_encoding(std::string_view s) {
    if (!s.starts_with("<?xml") || s.size() < 6 || !is_xml_space(s[5])) {
        return std::nullopt;
    }
    const std::size_t close = s.find("?>");
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view declaration = s.substr(0, close);
    std::size_t at = declaration.find("encoding");
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    at += 8;
    const auto skip_space = [&] {
        while (at < declaration.size() && is_xml_space(declaration[at])) {
            ++at;
        }
    };
    skip_space();
    if (at >= declaration.size() || declaration[at] != '=') {
        return std::nullopt;
    }
    ++at;
    skip_space();
    if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\'')) {
        return std::nullopt;
    }
    const char quote = declaration[at++];
    const std::size_t last = declaration.find(quote, at);
    if (last == std::string_view::npos) {
        return std::nullopt;
    }
    return declaration.substr(at, last - at);
}

} // namespace

std::optional<std::string_view> xml_as_utf8(std::string_view s, std::string& converted) {
    // A byte order mark says it all, whatever the declaration names.
    if (s.starts_with("\xef\xbb\xbf")) {
        return s.substr(3);
    }
    const bool big = s.starts_with("\xfe\xff");
    if (big || s.starts_with("\xff\xfe")) {
        auto text = text::decode(s.substr(2), big ? "UTF-16BE" : "UTF-16LE");
        if (!text) {
            return std::nullopt;
        }
        converted = std::move(*text);
        return converted;
    }
    const auto encoding = declared_encoding(s);
    if (!encoding || text::names_utf8(*encoding)) {
        return s;
    }
    auto text = text::decode(s, *encoding);
    // The declaration read in the encoding it names must still be itself: a set that is not
    // ASCII's (UTF-16 without a byte order mark) read the whole file as something else.
    if (!text || !text->starts_with("<?xml")) {
        return std::nullopt;
    }
    converted = std::move(*text);
    return converted;
}

bool binary_ok(std::string_view bytes, const Limits& limits) {
    return bytes.substr(0, kBinaryMagic.size()) == kBinaryMagic && BinaryCheck(bytes, limits).ok();
}

} // namespace cv::plist::detail
