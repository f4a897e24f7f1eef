// libFuzzer target for the BOM reader: any bytes must give paths or none, never a crash, a hang
// or a leak, and every path it gives stays within the caps. Seeds: tests/platform/bom/corpus.
#include "platform/bom/bom.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const cv::bom::Limits limits;
    if (const auto paths = cv::bom::read_paths(bytes, limits)) {
        if (paths->size() > limits.max_paths) {
            std::abort();
        }
        for (const cv::bom::Entry& e : *paths) {
            if (e.path.empty() || e.path.size() > limits.max_path_bytes) {
                std::abort();
            }
        }
    }
    return 0;
}
