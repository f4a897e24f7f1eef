// libplist's tree as a value. Arrays are walked with libplist's iterator: its index lookup
// walks the child list from the start each time, which made reading an array quadratic.
#include "platform/plist/detail.h"
#include "platform/text/text.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <plist/plist.h>
#include <string>
#include <utility>
#include <vector>

namespace cv::plist::detail {
namespace {

// Converts one leaf node. Node types without a case, containers included, give none, which
// to_value turns into failure of the whole tree.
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
        // The pointer belongs to the node, so nothing is freed here and the text has to be copied
        // out while the tree is alive.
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
        // The stored seconds count from Apple's epoch. They are widened to 64 bits before the
        // shift, and Builder subtracts the same constant when it writes a date.
        auto since_unix =
            std::chrono::seconds(std::int64_t{sec} + kAppleEpoch) + std::chrono::microseconds(usec);
        return Value(Date(std::chrono::duration_cast<Date::duration>(since_unix)));
    }
    case PLIST_DATA: {
        std::uint64_t n = 0;
        const char* p = plist_get_data_ptr(node, &n);
        // Built with an explicit length, so NUL bytes inside the data are kept.
        return Value(
            Data{p == nullptr ? std::string() : std::string(p, static_cast<std::size_t>(n))});
    }
    default:
        return std::nullopt;
    }
}

// One container being filled, with libplist's iterator over its children.
struct Frame {
    plist_t node;
    Value value;
    // Allocated by libplist and owned by this frame; the destructor frees it.
    void* iter = nullptr;
    std::string key; // where this frame goes in its parent dictionary

    explicit Frame(plist_t n) : node(n) {
        if (plist_get_node_type(n) == PLIST_ARRAY) {
            value = Value(Array{});
            plist_array_new_iter(n, &iter);
        } else {
            value = Value(Dict{});
            plist_dict_new_iter(n, &iter);
        }
    }
    // Empties the source's iterator so that only one frame frees it. The stack relies on this when
    // it grows and moves its frames.
    Frame(Frame&& other) noexcept
        : node(other.node), value(std::move(other.value)), iter(std::exchange(other.iter, nullptr)),
          key(std::move(other.key)) {}
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;
    Frame& operator=(Frame&&) = delete;
    ~Frame() { std::free(iter); }

    bool is_array() const { return std::holds_alternative<Array>(value.v); }

    // The key is ignored for an array. In a dictionary a repeated key keeps its last value: "a"
    // added as 1 and then as 2 ends as 2.
    void add(std::string k, Value v) {
        if (auto* a = std::get_if<Array>(&value.v)) {
            a->push_back(std::move(v));
        } else {
            std::get<Dict>(value.v).insert_or_assign(std::move(k), std::move(v));
        }
    }
};

} // namespace

// Iterative, though the depth is already capped: each frame fills one container.
std::optional<Value> to_value(void* root) {
    plist_type root_type = plist_get_node_type(root);
    if (root_type != PLIST_ARRAY && root_type != PLIST_DICT) {
        return scalar(root);
    }
    std::vector<Frame> stack;
    stack.emplace_back(root);
    while (true) {
        // This reference dies with the next push or pop, so both branches that change the stack
        // continue at once.
        Frame& f = stack.back();
        plist_t child = nullptr;
        std::string key;
        if (f.is_array()) {
            plist_array_next_item(f.node, f.iter, &child);
        } else {
            char* raw_key = nullptr;
            // The key is handed over as an allocated copy, to be freed here.
            plist_dict_next_item(f.node, f.iter, &raw_key, &child);
            if (raw_key != nullptr) {
                key = text::to_valid_utf8(raw_key);
                std::free(raw_key);
            }
        }
        // No child means the container is complete. It is moved out before the pop destroys it,
        // and popped before the add so that back() is its parent. For {"a": [1]} the array's frame
        // collects 1, then goes into the dictionary under "a", and the next round returns the
        // dictionary.
        if (child == nullptr) {
            Frame done = std::move(stack.back());
            stack.pop_back();
            if (stack.empty()) {
                return std::move(done.value);
            }
            stack.back().add(std::move(done.key), std::move(done.value));
            continue;
        }
        plist_type t = plist_get_node_type(child);
        if (t == PLIST_ARRAY || t == PLIST_DICT) {
            Frame next(child);
            // The parent receives the child only once it is filled, so the key waits in the
            // child's frame.
            next.key = std::move(key);
            stack.push_back(std::move(next));
            continue;
        }
        std::optional<Value> v = scalar(child);
        // One node that cannot be represented fails the whole read rather than leaving a gap.
        if (!v) {
            return std::nullopt;
        }
        f.add(std::move(key), std::move(*v));
    }
}

// The rare lists whose XML keys need libplist's reading (a reference, a section, bytes that are
// not UTF-8): every container is visited, each dictionary's keys are read as the value tree
// reads them and compared, and the entries are counted.
bool keys_distinct(void* root, std::size_t keys) {
    std::size_t entries = 0;
    std::vector<plist_t> pending{root};
    std::vector<std::string> names;
    while (!pending.empty()) {
        plist_t node = pending.back();
        pending.pop_back();
        const plist_type type = plist_get_node_type(node);
        void* iter = nullptr;
        if (type == PLIST_ARRAY) {
            plist_array_new_iter(node, &iter);
            for (plist_t child = nullptr;;) {
                plist_array_next_item(node, iter, &child);
                if (child == nullptr) {
                    break;
                }
                pending.push_back(child);
            }
        } else if (type == PLIST_DICT) {
            names.clear();
            plist_dict_new_iter(node, &iter);
            for (plist_t child = nullptr;;) {
                char* key = nullptr;
                plist_dict_next_item(node, iter, &key, &child);
                if (child == nullptr) {
                    std::free(key);
                    break;
                }
                names.push_back(text::to_valid_utf8(key != nullptr ? key : ""));
                std::free(key);
                pending.push_back(child);
            }
            entries += names.size();
            std::sort(names.begin(), names.end());
            if (std::adjacent_find(names.begin(), names.end()) != names.end()) {
                std::free(iter);
                return false;
            }
        }
        std::free(iter);
    }
    return entries == keys;
}

} // namespace cv::plist::detail
