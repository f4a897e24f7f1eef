// The property-list reader on a 1 MB binary array against the same reader on a quarter of it, in
// the same run: reading must grow linearly with the array (libplist's index lookup made it
// quadratic). A second line holds the whole read against libplist's parse alone, which the reader
// adds its checks to and builds an owned tree on (one validated text per string).
#include "bench/bench_util.h"
#include "platform/plist/plist.h"

#include <algorithm>
#include <cstdio>
#include <plist/plist.h>
#include <string>

namespace {

// A binary array of distinct texts, about `bytes` long.
std::string binary_array(std::size_t bytes) {
    cv::plist::Array items;
    std::size_t size = 64;
    for (std::size_t i = 0; size < bytes; ++i) {
        std::string text = "/Applications/Item" + std::to_string(i) + ".app";
        size += text.size() + 6; // marker, reference and offset
        items.emplace_back(std::move(text));
    }
    return cv::plist::to_binary(cv::plist::Value(std::move(items)));
}

} // namespace

int main() {
    // 1 MB at the main size.
    const auto size = static_cast<std::size_t>(cv::bench::scaled(1 << 20));
    const std::string whole = binary_array(size);
    const std::string quarter = binary_array(size / 4);
    const int rounds = cv::bench::rounds(15);
    // The reader's caps of a file and of its values, lifted where a larger size passes them.
    cv::plist::Limits limits;
    limits.max_bytes = std::max(limits.max_bytes, whole.size());
    limits.max_values = std::max(limits.max_values, whole.size());
    std::size_t read = 0;
    const auto read_whole = [&] { read += cv::plist::parse(whole, limits) ? 1u : 0u; };
    const auto read_quarter = [&] {
        for (int i = 0; i < 4; ++i) {
            read += cv::plist::parse(quarter, limits) ? 1u : 0u;
        }
    };
    const auto libplist_alone = [&] {
        plist_t root = nullptr;
        plist_from_bin(whole.data(), static_cast<std::uint32_t>(whole.size()), &root);
        read += root != nullptr ? 1u : 0u;
        plist_free(root);
    };
    read_whole();
    read_quarter();
    read = 0;
    const auto [whole_s, quarter_s] =
        cv::bench::paired_median_seconds(rounds, read_whole, read_quarter);
    const auto [again_s, alone_s] =
        cv::bench::paired_median_seconds(rounds, read_whole, libplist_alone);
    if (read != static_cast<std::size_t>(rounds) * (5 + 2)) {
        std::fprintf(stderr, "the reader refused a generated array (%zu reads)\n", read);
        return 1;
    }
    std::printf("arrays of %zu and %zu bytes\n", whole.size(), quarter.size());
    const std::string what =
        "read of a " + cv::bench::count(static_cast<long long>(size >> 10)) + " KB binary array";
    const std::string quarters =
        "4 reads of a " + cv::bench::count(static_cast<long long>(size >> 12)) + " KB array";
    const bool linear = cv::bench::report(what.c_str(), whole_s, quarters.c_str(), quarter_s, 1.5);
    const bool close =
        cv::bench::report(what.c_str(), again_s, "libplist parse alone", alone_s, 4.0);
    cv::bench::unit_cost("read of a binary array", static_cast<double>(whole.size()) / 1024, "KB",
                         again_s, "libplist parse alone", alone_s);
    return linear && close ? 0 : 1;
}
