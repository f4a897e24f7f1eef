// The paths of a Bill of Materials (the "BOMStore" file an installer leaves beside a package's
// receipt), read from its bytes as outside input: every offset and count is checked against the
// file and against Limits before it is used, the B-tree of paths is walked without recursion and
// visits each node once, and a file that is truncated, cyclic or over a cap gives no paths.
//
// The layout, big-endian: a 512-byte header ("BOMStore", version 1, the block count, the offset
// and length of the block table and of the variables); the block table (a count, then an
// address and a length per block, block 0 the null block); the variables (a count, then a block
// index, a name length and the name per variable). "Paths" names a tree ("tree", version, root
// node, node size, path count); a node holds a leaf flag, its count, the next and previous leaf
// and, per entry, two block indices: the entry's value (in a leaf, the path's id and the block of
// its attributes, whose first byte is its type; in an inner node, the child) and its key (the
// parent's id and the name, NUL-terminated). A path is its ancestors' names joined by "/".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cv::bom {

// What a BOM from outside may be. An installer's BOM of a large application lists some hundred
// thousand paths in a few megabytes.
struct Limits {
    std::size_t max_bytes = std::size_t{32} << 20;       // larger files are refused unread
    std::size_t max_blocks = std::size_t{1} << 21;       // entries of the block table
    std::size_t max_paths = std::size_t{1} << 19;        // path records of the tree
    std::size_t max_depth = 128;                         // components of one path; tree levels too
    std::size_t max_path_bytes = 4096;                   // one path, as PATH_MAX
    std::size_t max_total_bytes = std::size_t{64} << 20; // every path together
};

enum class Type : std::uint8_t { File = 1, Folder = 2, Link = 3, Device = 4, Other = 0 };

struct Entry {
    std::string path; // relative, components joined by "/", without the leading "./"
    Type type = Type::Other;
    bool operator==(const Entry&) const = default;
};

// Every path the BOM lists, in the tree's order, its root "." left out; none for bytes that are
// no BOM within the limits.
std::optional<std::vector<Entry>> read_paths(std::string_view bytes, const Limits& limits = {});

} // namespace cv::bom
