#include "app/removal/leftover_sizes.h"

#include "platform/diskio/diskio.h"
#include "platform/fs/fs.h"

namespace cv {

std::uint64_t leftover_size(const std::string& path) {
    const auto attributes = fs::attributes(path);
    if (!attributes) {
        return 0;
    }
    if (attributes->type == fs::FileType::Directory) {
        return diskio::regular_files_size(path);
    }
    return attributes->type == fs::FileType::Regular ? attributes->size : 0;
}

SizedLeftovers size_leftovers(const SweepFindings& found) {
    SizedLeftovers sized;
    sized.items.reserve(found.size());
    for (const SweepFinding& f : found) {
        SizedLeftover item{f, leftover_size(f.path), {}};
        if (f.kept) {
            item.reason = *f.kept;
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
