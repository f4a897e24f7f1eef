// Step 2's leftovers with their sizes, measured where the disk may be waited on: a leftover
// folder may hold hundreds of thousands of files, far more than the main thread may stand still
// for, so the window takes these figures ready-made.
#pragma once

#include "shared/lib_funs.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cv {

struct SizedLeftover {
    SweepFinding finding;
    // What it holds on disk: a folder its regular files, a file its length, anything else 0.
    std::uint64_t size = 0;
    // Why it is listed: the rule that found it, or why it is kept.
    std::string reason;
};

struct SizedLeftovers {
    std::vector<SizedLeftover> items;
    // Of those that go (not kept): how many, and their sizes together.
    std::size_t going = 0;
    std::uint64_t total = 0;
};

// What an item holds: its own size for a file, its files' for a folder; links add nothing.
// Any thread; reads the disk.
std::uint64_t leftover_size(const std::string& path);

// Any thread; reads the disk.
SizedLeftovers size_leftovers(const SweepFindings& found);

} // namespace cv
