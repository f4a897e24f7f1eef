/*
 * Turns the raw bytes of a BOM into a flat list of typed paths in three steps that read_paths runs
 * in order. Store::open checks the header and cuts out the block table and the variables, records
 * walks the tree's leaves into id, parent and name, and paths_of joins the names into full paths.
 * A step that fails gives none for the whole file, so there is no partial list. Until the last
 * step the names are views into the caller's bytes; the returned entries own their strings.
 */
#include "platform/bom/bom.h"

#include <unordered_map>
#include <unordered_set>

namespace cv::bom {
namespace {

constexpr std::string_view kMagic = "BOMStore";
constexpr std::string_view kTreeMagic = "tree";
// The last header field read is the four bytes at 28, so 32 bytes hold all that open needs.
constexpr std::size_t kHeaderBytes = 32;
constexpr std::size_t kNodeHeaderBytes = 12;

// Big-endian; none when fewer than four bytes are left at that offset. The check subtracts instead
// of adding, so a huge offset cannot wrap round: offset 30 in 32 bytes leaves 2, hence none.
std::optional<std::uint32_t> u32_at(std::string_view bytes, std::size_t at) {
    if (at > bytes.size() || bytes.size() - at < 4) {
        return std::nullopt;
    }
    // Going through unsigned char keeps the byte 0xFF at 255; a plain char may be negative, and
    // widening it would set the upper bits too.
    const auto b = [&](std::size_t i) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i]));
    };
    return (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
}

std::optional<std::uint16_t> u16_at(std::string_view bytes, std::size_t at) {
    if (at > bytes.size() || bytes.size() - at < 2) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>((static_cast<unsigned char>(bytes[at]) << 8) |
                                      static_cast<unsigned char>(bytes[at + 1]));
}

// The region [offset, offset + length) of the file, or none when it does not lie inside it.
std::optional<std::string_view> region(std::string_view bytes, std::uint64_t offset,
                                       std::uint64_t length) {
    // The second test relies on the first, which keeps the subtraction from going below zero. An
    // offset equal to the size with length 0 gives an empty view, not none.
    if (offset > bytes.size() || length > bytes.size() - offset) {
        return std::nullopt;
    }
    return bytes.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
}

// Views of a file whose outline has been checked: after open, table_ is exactly eight bytes per
// block. The blocks' own addresses are not checked there but at each lookup in block().
class Store {
public:
    static std::optional<Store> open(std::string_view bytes, const Limits& limits) {
        if (bytes.size() > limits.max_bytes || bytes.size() < kHeaderBytes ||
            bytes.substr(0, kMagic.size()) != kMagic || u32_at(bytes, 8) != 1u) {
            return std::nullopt;
        }
        // These optionals are dereferenced untested, which the size check above allows.
        const auto table_at = u32_at(bytes, 16);
        const auto table_len = u32_at(bytes, 20);
        const auto vars_at = u32_at(bytes, 24);
        const auto vars_len = u32_at(bytes, 28);
        const auto table = region(bytes, *table_at, *table_len);
        const auto vars = region(bytes, *vars_at, *vars_len);
        if (!table || !vars) {
            return std::nullopt;
        }
        // The count takes four bytes and each block eight. A table region of 20 bytes has room for
        // (20 - 4) / 8 = 2 blocks, so a count of 3 is refused.
        const auto count = u32_at(*table, 0);
        if (!count || *count > limits.max_blocks ||
            (table->size() - 4) / 8 < static_cast<std::size_t>(*count)) {
            return std::nullopt;
        }
        Store store;
        store.bytes_ = bytes;
        store.table_ = table->substr(4, std::size_t{*count} * 8);
        store.vars_ = *vars;
        return store;
    }

    // The block of that index; none for one outside the table or the file.
    std::optional<std::string_view> block(std::uint32_t index) const {
        if (index >= table_.size() / 8) {
            return std::nullopt;
        }
        const std::size_t at = std::size_t{index} * 8;
        return region(bytes_, *u32_at(table_, at), *u32_at(table_, at + 4));
    }

    // The block index the variable names.
    std::optional<std::uint32_t> variable(std::string_view name) const {
        const auto count = u32_at(vars_, 0);
        if (!count) {
            return std::nullopt;
        }
        std::size_t at = 4;
        // Each variable takes at least five bytes, so the count cannot make this loop longer
        // than the variables' region.
        for (std::uint32_t i = 0; i < *count; ++i) {
            const auto index = u32_at(vars_, at);
            if (!index || at + 4 >= vars_.size()) {
                return std::nullopt;
            }
            const std::size_t length = static_cast<unsigned char>(vars_[at + 4]);
            const auto text = region(vars_, at + 5, length);
            if (!text) {
                return std::nullopt;
            }
            if (*text == name) {
                return *index;
            }
            // Four bytes of index, one of length, then the name: "Paths" takes 10 bytes, so a
            // variable after it at 4 starts at 14.
            at += 5 + length;
        }
        return std::nullopt;
    }

private:
    std::string_view bytes_;
    std::string_view table_;
    std::string_view vars_;
};

// The name is a view into the file's bytes. A parent of 0 means that the record has no parent.
struct Record {
    std::uint32_t id = 0;
    std::uint32_t parent = 0;
    std::string_view name;
    Type type = Type::Other;
};

// An unknown type byte does not spoil the file; it gives Other.
Type type_of(std::uint8_t byte) {
    switch (byte) {
    case 1:
        return Type::File;
    case 2:
        return Type::Folder;
    case 3:
        return Type::Link;
    case 4:
        return Type::Device;
    default:
        return Type::Other;
    }
}

// One path record of a leaf: the value names the id and the attributes, the key the parent and
// the name.
std::optional<Record> record_of(const Store& store, std::uint32_t value, std::uint32_t key) {
    const auto info = store.block(value);
    const auto file = store.block(key);
    // The value block needs two four-byte numbers, the key block a four-byte parent id and at
    // least one byte of name.
    if (!info || !file || info->size() < 8 || file->size() < 5) {
        return std::nullopt;
    }
    Record r;
    r.id = *u32_at(*info, 0);
    r.parent = *u32_at(*file, 0);
    const std::string_view rest = file->substr(4);
    const std::size_t end = rest.find('\0');
    if (end == std::string_view::npos || end == 0) {
        return std::nullopt;
    }
    r.name = rest.substr(0, end);
    // A slash inside a name would look like a folder boundary once the names are joined. Id 0 is
    // refused because a parent of 0 already stands for no parent.
    if (r.name.find('/') != std::string_view::npos || r.id == 0) {
        return std::nullopt;
    }
    // Missing or empty attributes are tolerated and leave the type at Other.
    if (const auto attributes = store.block(*u32_at(*info, 4));
        attributes && !attributes->empty()) {
        r.type = type_of(static_cast<std::uint8_t>((*attributes)[0]));
    }
    return r;
}

// The records of the tree's leaves, from the leftmost leaf along the chain of next leaves; each
// node is visited once, so a cycle ends the walk with nothing.
std::optional<std::vector<Record>> records(const Store& store, const Limits& limits) {
    const auto tree_index = store.variable("Paths");
    if (!tree_index) {
        return std::nullopt;
    }
    const auto tree = store.block(*tree_index);
    if (!tree || tree->size() < 20 || tree->substr(0, 4) != kTreeMagic) {
        return std::nullopt;
    }
    std::uint32_t node = *u32_at(*tree, 8);
    // Goes down through the first child of each inner node to the leftmost leaf. The depth cap is
    // what ends a loop among inner nodes, since the visited set below only sees leaves.
    for (std::size_t depth = 0;; ++depth) {
        const auto b = store.block(node);
        if (depth > limits.max_depth || !b || b->size() < kNodeHeaderBytes) {
            return std::nullopt;
        }
        if (*u16_at(*b, 0) != 0) {
            break; // a leaf, judged as one below
        }
        if (*u16_at(*b, 2) == 0 || b->size() < kNodeHeaderBytes + 8) {
            return std::nullopt;
        }
        node = *u32_at(*b, kNodeHeaderBytes);
    }
    std::vector<Record> out;
    std::unordered_set<std::uint32_t> visited;
    while (node != 0) {
        if (!visited.insert(node).second) {
            return std::nullopt;
        }
        const auto b = store.block(node);
        if (!b || b->size() < kNodeHeaderBytes || *u16_at(*b, 0) != 1u) {
            return std::nullopt;
        }
        const std::size_t count = *u16_at(*b, 2);
        // Both counts are checked before a record is read: a node of 28 bytes holds at most (28 -
        // 12) / 8 = 2 entries.
        if ((b->size() - kNodeHeaderBytes) / 8 < count || out.size() + count > limits.max_paths) {
            return std::nullopt;
        }
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t at = kNodeHeaderBytes + i * 8;
            auto r = record_of(store, *u32_at(*b, at), *u32_at(*b, at + 4));
            if (!r) {
                return std::nullopt;
            }
            out.push_back(*r);
        }
        node = *u32_at(*b, 4);
    }
    return out;
}

// Each record's path from its ancestors' names, each ancestor's path made once; a parent that
// is missing, a cycle or a path over the caps gives none for the whole file.
std::optional<std::vector<Entry>> paths_of(const std::vector<Record>& rs, const Limits& limits) {
    std::unordered_map<std::uint32_t, std::size_t> by_id;
    by_id.reserve(rs.size());
    for (std::size_t i = 0; i < rs.size(); ++i) {
        // A repeated id would leave open which record a child belongs to, so it refuses the file.
        if (!by_id.emplace(rs[i].id, i).second) {
            return std::nullopt;
        }
    }
    // Making marks the records on the chain being climbed, Made those whose path and depth are
    // final.
    enum class State : std::uint8_t { Unmade, Making, Made };
    std::vector<State> state(rs.size(), State::Unmade);
    std::vector<std::string> path(rs.size());
    std::vector<std::size_t> depth(rs.size(), 0);
    std::vector<bool> is_root(rs.size(), false);
    std::size_t total = 0;
    std::vector<std::size_t> chain;
    for (std::size_t start = 0; start < rs.size(); ++start) {
        chain.clear();
        std::size_t at = start;
        while (state[at] == State::Unmade) {
            state[at] = State::Making;
            chain.push_back(at);
            if (rs[at].parent == 0) {
                break;
            }
            const auto parent = by_id.find(rs[at].parent);
            if (parent == by_id.end() || chain.size() > limits.max_depth) {
                return std::nullopt;
            }
            at = parent->second;
        }
        // A record without a parent also ends the climb as Making, so the state alone does not
        // prove a cycle; the parent has to be tested too.
        if (state[at] == State::Making && rs[at].parent != 0) {
            return std::nullopt; // a cycle
        }
        // Runs from the topmost ancestor down, so the parent's path is ready when a child needs
        // it. With 1 ".", 2 "usr" in 1 and 3 "bin" in 2, a start at 3 climbs 3, 2, 1 and makes "",
        // "usr" and "usr/bin" at depths 0, 1 and 2.
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            const std::size_t i = *it;
            const Record& r = rs[i];
            if (r.parent == 0) {
                is_root[i] = r.name == ".";
                path[i] = is_root[i] ? std::string() : std::string(r.name);
                depth[i] = is_root[i] ? 0 : 1;
            } else {
                const std::size_t p = by_id.at(r.parent);
                depth[i] = depth[p] + 1;
                // The climb counted only records not yet made, so the full depth is checked here.
                if (depth[i] > limits.max_depth ||
                    path[p].size() + 1 + r.name.size() > limits.max_path_bytes) {
                    return std::nullopt;
                }
                path[i] =
                    path[p].empty() ? std::string(r.name) : path[p] + "/" + std::string(r.name);
            }
            // Each path repeats its ancestors' names, so the sum can far outgrow the file and has
            // a cap of its own.
            total += path[i].size();
            if (total > limits.max_total_bytes) {
                return std::nullopt;
            }
            state[i] = State::Made;
        }
    }
    std::vector<Entry> out;
    out.reserve(rs.size());
    // Paths are moved out only after all are made, because children read their parent's path until
    // then.
    for (std::size_t i = 0; i < rs.size(); ++i) {
        if (!is_root[i]) {
            out.push_back(Entry{std::move(path[i]), rs[i].type});
        }
    }
    return out;
}

} // namespace

std::optional<std::vector<Entry>> read_paths(std::string_view bytes, const Limits& limits) {
    const auto store = Store::open(bytes, limits);
    if (!store) {
        return std::nullopt;
    }
    const auto rs = records(*store, limits);
    if (!rs) {
        return std::nullopt;
    }
    return paths_of(*rs, limits);
}

} // namespace cv::bom
