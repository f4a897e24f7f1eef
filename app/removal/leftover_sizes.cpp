/*
 * Puts leftovers in listing order, measures each on disk and adds up those that would go.
 * size_leftovers does all three on a copy of the findings, so the caller's list keeps its order.
 * leftovers_total_text then words the counts and the sum.
 */
#include "app/removal/leftover_sizes.h"

#include "app/lib_funs_util.h"
#include "platform/diskio/diskio.h"
#include "platform/fs/fs.h"
#include "platform/text/text.h"

#include <algorithm>

namespace cv {
namespace {

// A path as the listing order compares it: each component's volume key, then the bytes.
struct PathKey {
    std::vector<std::string> components;
    // Points at the caller's string, which must stay in place for as long as keys are compared.
    const std::string* path = nullptr;

    explicit PathKey(const std::string& p) : path(&p) {
        for (const std::string& c : text::path_components(p)) {
            components.push_back(text::file_name_key(c));
        }
    }
    bool operator<(const PathKey& other) const {
        // Comparing whole components puts "/a/b/c" before "/a/b-c"; comparing plain bytes would
        // reverse them, since '-' sorts before '/'.
        if (components != other.components) {
            return components < other.components;
        }
        return *path < *other.path;
    }
};

} // namespace

bool leftover_path_before(const std::string& a, const std::string& b) {
    return PathKey(a) < PathKey(b);
}

void order_leftovers(SweepFindings& found) {
    std::vector<std::pair<PathKey, std::size_t>> keys;
    keys.reserve(found.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        keys.emplace_back(PathKey(found[i].path), i);
    }
    // Only keys and indexes are sorted. The findings are moved afterwards, because the keys point
    // at their paths. Equal paths keep the order they came in.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    SweepFindings ordered;
    ordered.reserve(found.size());
    for (const auto& key : keys) {
        ordered.push_back(std::move(found[key.second]));
    }
    found = std::move(ordered);
}

std::uint64_t leftover_size(const std::string& path) {
    const auto attributes = fs::attributes(path);
    // An item whose attributes cannot be read counts as 0 and stays in the listing.
    if (!attributes) {
        return 0;
    }
    if (attributes->type == fs::FileType::Directory) {
        return diskio::regular_files_size(path);
    }
    return attributes->type == fs::FileType::Regular ? attributes->size : 0;
}

SizedLeftovers size_leftovers(const SweepFindings& listed) {
    SweepFindings found = listed;
    order_leftovers(found);
    SizedLeftovers sized;
    sized.items.reserve(found.size());
    for (const SweepFinding& f : found) {
        SizedLeftover item{f, leftover_size(f.path), {}};
        // Kept items are measured too but stay out of the total: items of 10 and 4 bytes that go
        // and a kept one of 100 give going 2, total 14, kept 1.
        if (f.kept) {
            item.reason = *f.kept;
            ++sized.kept;
        } else {
            item.reason = f.reason.rule + " " + f.reason.key + " in " + f.reason.place;
            sized.total += item.size;
            ++sized.going;
        }
        sized.items.push_back(std::move(item));
    }
    return sized;
}

} // namespace cv

namespace cv {

std::string leftovers_total_text(std::size_t going, std::uint64_t total, std::size_t kept) {
    // Only exactly one is singular, so none reads "0 items".
    std::string text = "Total: " + std::to_string(going) + (going == 1 ? " item, " : " items, ") +
                       lib_funs_util::fun_File_SizeToStr(total) + " (" + std::to_string(total) +
                       " bytes) would be swept";
    if (kept > 0) {
        text += "; " + std::to_string(kept) + " kept";
    }
    return text;
}

} // namespace cv
