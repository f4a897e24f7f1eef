// libFuzzer target for the property-list reader: any bytes, XML or binary, must give a value or
// none, never a crash, a hang or a leak. Seeds: tests/platform/plist/corpus.
#include "platform/plist/plist.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto value = cv::plist::parse(bytes);
    if (value) {
        // The writers take whatever the reader gives, and the reader takes their output back
        // unless sharing made the binary form smaller than its tree.
        (void)cv::plist::parse(cv::plist::to_xml(*value));
        (void)cv::plist::parse(cv::plist::to_binary(*value));
        if (const auto* dict = value->as_dict()) {
            (void)value->find_string("Program");
            (void)dict->size();
        }
    }
    return 0;
}
