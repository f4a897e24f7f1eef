// A writer of Bill of Materials files for fixtures: the "BOMStore" layout an installer leaves
// beside a receipt, written from scratch so that no code is shared with the reader it tests.
// Records go out as given, so a test can write what no installer would (a cycle, a name "..").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace cv::test::bom {

inline constexpr std::uint8_t kFile = 1;
inline constexpr std::uint8_t kFolder = 2;
inline constexpr std::uint8_t kLink = 3;

struct Record {
    std::uint32_t id;
    std::uint32_t parent; // 0: none (the root ".")
    std::string name;
    std::uint8_t type = kFile;
};

// The records in their order, in leaves of at most per_leaf entries chained from first to last,
// under one inner node when there is more than one leaf.
std::string write(const std::vector<Record>& records, std::size_t per_leaf = 256);

// The records of a package's paths as an installer lists them: the root ".", then each path
// ("Applications/Foo.app/Contents/Info.plist") with every folder on its way once, folders as
// folders and the named paths with their type.
std::vector<Record> records_of(const std::vector<std::pair<std::string, std::uint8_t>>& paths);

// write(records_of(paths)).
std::string write_paths(const std::vector<std::pair<std::string, std::uint8_t>>& paths);

} // namespace cv::test::bom
