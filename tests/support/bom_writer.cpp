/*
 * Builds a BOMStore file in memory and returns it as one string. Records become numbered blocks,
 * which the tree's leaves refer to by index rather than by file position, so the layout can wait
 * until the blocks are complete. The blocks then go behind a reserved header, followed by a table
 * of their positions and a list of two named blocks, and the header is filled in last. Plain paths
 * can be turned into such records first.
 */
#include "tests/support/bom_writer.h"

#include <map>

namespace cv::test::bom {
namespace {

// Most significant byte first, whatever the host's order: 4096 goes out as 00 00 10 00.
void put32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((v >> shift) & 0xff));
    }
}

void put16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>((v >> 8) & 0xff));
    out.push_back(static_cast<char>(v & 0xff));
}

struct Blocks {
    std::vector<std::string> data{std::string()}; // block 0 is the null block
    std::uint32_t add(std::string bytes) {
        data.push_back(std::move(bytes));
        return static_cast<std::uint32_t>(data.size() - 1);
    }
};

} // namespace

// per_leaf must be at least 1 when there are records, since the leaf count divides by it, and at
// most 65535, since a node's entry count has 16 bits.
std::string write(const std::vector<Record>& records, std::size_t per_leaf) {
    Blocks blocks;
    struct Pair {
        std::uint32_t value;
        std::uint32_t key;
    };
    std::vector<Pair> pairs;
    for (const Record& r : records) {
        std::string attributes;
        attributes.push_back(static_cast<char>(r.type));
        attributes.push_back(1);
        put16(attributes, 0x000f);
        put16(attributes, r.type == kFolder ? 040755 : 0100644);
        put32(attributes, 0); // owner
        put32(attributes, 0); // group
        put32(attributes, 0); // modified
        put32(attributes, 0); // size
        attributes.push_back(1);
        put32(attributes, 0); // checksum
        attributes.append(8, '\0');
        const std::uint32_t attributes_block = blocks.add(attributes);
        std::string info;
        put32(info, r.id);
        put32(info, attributes_block);
        std::string file;
        put32(file, r.parent);
        file += r.name;
        file.push_back('\0');
        // A braced list is evaluated from left to right, so the numbering is fixed: the first
        // record takes blocks 1, 2 and 3 for attributes, info and name, the second 4, 5 and 6.
        pairs.push_back({blocks.add(info), blocks.add(file)});
    }
    // Leaves first, so their indices are known before each is written with its neighbours.
    std::vector<std::uint32_t> leaves;
    // Rounds up: 257 pairs at 256 a leaf give (257 + 255) / 256 = 2. Without records there is
    // still one empty leaf, so the tree has a root.
    const std::size_t leaf_count = pairs.empty() ? 1 : (pairs.size() + per_leaf - 1) / per_leaf;
    for (std::size_t i = 0; i < leaf_count; ++i) {
        leaves.push_back(blocks.add({}));
    }
    for (std::size_t i = 0; i < leaf_count; ++i) {
        const std::size_t first = i * per_leaf;
        const std::size_t last = std::min(pairs.size(), first + per_leaf);
        std::string node;
        put16(node, 1);
        put16(node, static_cast<std::uint16_t>(last - first));
        // 0 ends the chain in either direction; it can't be mistaken for a leaf, as index 0 is the
        // null block.
        put32(node, i + 1 < leaf_count ? leaves[i + 1] : 0);
        put32(node, i > 0 ? leaves[i - 1] : 0);
        for (std::size_t k = first; k < last; ++k) {
            put32(node, pairs[k].value);
            put32(node, pairs[k].key);
        }
        // Pads but never cuts: 12 bytes of head and 8 an entry leave room for 510 entries, and a
        // fuller leaf keeps its longer size.
        node.resize(std::max<std::size_t>(node.size(), 4096), '\0');
        blocks.data[leaves[i]] = node;
    }
    std::uint32_t root = leaves.front();
    if (leaf_count > 1) {
        std::string node;
        put16(node, 0);
        put16(node, static_cast<std::uint16_t>(leaf_count));
        put32(node, 0);
        put32(node, 0);
        for (std::size_t i = 0; i < leaf_count; ++i) {
            put32(node, leaves[i]);
            // The inner node lists a leaf with the key of its last entry: for 257 pairs,
            // pairs[255] and then pairs[256].
            const std::size_t last = std::min(pairs.size(), (i + 1) * per_leaf);
            put32(node, pairs[last - 1].key);
        }
        root = blocks.add(node);
    }
    std::string tree = "tree";
    put32(tree, 1);
    put32(tree, root);
    put32(tree, 4096);
    put32(tree, static_cast<std::uint32_t>(records.size()));
    tree.push_back('\0');
    const std::uint32_t tree_block = blocks.add(tree);
    std::string info;
    put32(info, 1);
    put32(info, static_cast<std::uint32_t>(records.size()));
    put32(info, 0);
    const std::uint32_t info_block = blocks.add(info);

    std::string out(512, '\0');
    std::vector<std::pair<std::uint32_t, std::uint32_t>> placed;
    for (const std::string& b : blocks.data) {
        // The position is taken before the block is appended, so block 1 starts at 512. Only the
        // null block is still empty here, as the leaves have been filled.
        placed.emplace_back(b.empty() ? 0 : static_cast<std::uint32_t>(out.size()),
                            static_cast<std::uint32_t>(b.size()));
        out += b;
    }
    const auto table_at = static_cast<std::uint32_t>(out.size());
    put32(out, static_cast<std::uint32_t>(placed.size()));
    for (const auto& [at, length] : placed) {
        put32(out, at);
        put32(out, length);
    }
    put32(out, 0); // no free blocks
    const auto table_len = static_cast<std::uint32_t>(out.size() - table_at);
    const auto vars_at = static_cast<std::uint32_t>(out.size());
    put32(out, 2);
    for (const auto& [name, block] : std::vector<std::pair<std::string, std::uint32_t>>{
             {"BomInfo", info_block}, {"Paths", tree_block}}) {
        put32(out, block);
        out.push_back(static_cast<char>(name.size()));
        out += name;
    }
    const auto vars_len = static_cast<std::uint32_t>(out.size() - vars_at);
    std::string header = "BOMStore";
    put32(header, 1);
    put32(header, static_cast<std::uint32_t>(placed.size() - 1));
    put32(header, table_at);
    put32(header, table_len);
    put32(header, vars_at);
    put32(header, vars_len);
    // Replaces as many bytes as it writes (8 + 6 * 4 = 32), so the positions recorded above stay
    // right.
    out.replace(0, header.size(), header);
    return out;
}

std::vector<Record> records_of(const std::vector<std::pair<std::string, std::uint8_t>>& paths) {
    std::vector<Record> out{{1, 0, ".", kFolder}};
    std::map<std::string, std::uint32_t> ids{{"", 1}};
    for (const auto& [path, type] : paths) {
        std::string so_far;
        std::size_t start = 0;
        while (start <= path.size()) {
            const std::size_t slash = path.find('/', start);
            const std::size_t end = slash == std::string::npos ? path.size() : slash;
            const std::string name = path.substr(start, end - start);
            const std::string parent = so_far;
            so_far += (so_far.empty() ? "" : "/") + name;
            const bool last = slash == std::string::npos;
            // A path seen before is not added again and keeps its first type. "A/x" then "A/y"
            // gives A id 2 under 1, then x id 3 and y id 4, both under 2.
            if (!ids.count(so_far)) {
                const auto id = static_cast<std::uint32_t>(out.size() + 1);
                ids[so_far] = id;
                out.push_back({id, ids[parent], name, last ? type : kFolder});
            }
            if (last) {
                break;
            }
            start = slash + 1;
        }
    }
    return out;
}

std::string write_paths(const std::vector<std::pair<std::string, std::uint8_t>>& paths) {
    return write(records_of(paths));
}

} // namespace cv::test::bom
