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
    // Those left on purpose.
    std::size_t kept = 0;
};

// The total line of a listing, as the command line ends it and step 2 shows it: "Total: 2
// items, 14 Bytes (14 bytes) would be swept; 1 kept".
std::string leftovers_total_text(std::size_t going, std::uint64_t total, std::size_t kept);

// The order in which leftovers are listed, by the command line and by step 2 alike: by path,
// each folder before what lies in it, names compared as a Mac volume compares them (case and
// Unicode form ignored, the bytes deciding only between names it takes for one). The finder's
// own order follows how each folder happened to be read, which differs from disk to disk.
bool leftover_path_before(const std::string& a, const std::string& b);
void order_leftovers(SweepFindings& found);

// What an item holds: its own size for a file, its files' for a folder; links add nothing.
// Any thread; reads the disk.
std::uint64_t leftover_size(const std::string& path);

// In the listing order (order_leftovers). Any thread; reads the disk.
SizedLeftovers size_leftovers(const SweepFindings& found);

} // namespace cv
