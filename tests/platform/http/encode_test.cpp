/*
 * Checks encode_path_segment, which turns a byte string into text that can stand as one segment of
 * a URL path. A table fixes the exact output for chosen inputs, and a second test encodes all 256
 * byte values, checks every output character against a permitted set and decodes the result
 * through hex_value to compare it with the input.
 */
#include "platform/http/http.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace {

using cv::http::encode_path_segment;
using namespace std::string_literals;

TEST(EncodePathSegment, Table) {
    struct Case {
        std::string in;
        std::string out;
    };
    // "." and ".." are escaped because URL handling resolves them as steps in the path; "..." and
    // "a..b" have no such meaning and stay. The s suffix keeps the bytes from the nul on, where a
    // plain literal would be cut off.
    const Case cases[] = {
        {"Google Chrome.app.txt", "Google%20Chrome.app.txt"},
        {"foo-bar.app.sh.txt", "foo-bar.app.sh.txt"},
        {"AZaz09-._~", "AZaz09-._~"},
        {"!$&'()*,=", "!$&'()*,="},
        {"a/b", "a%2Fb"},
        {"../../etc/passwd", "..%2F..%2Fetc%2Fpasswd"},
        {"..", "%2E%2E"},
        {".", "%2E"},
        {"...", "..."},
        {"a..b", "a..b"},
        {"x?y=1#top", "x%3Fy=1%23top"},
        {"100%", "100%25"},
        {"evil@other.example", "evil%40other.example"},
        {"a:b", "a%3Ab"},
        {"C++; v2", "C%2B%2B%3B%20v2"},
        {"tab\tnl\ncr\rdel\x7f", "tab%09nl%0Acr%0Ddel%7F"},
        {"nul\0x"s, "nul%00x"},
        {"[]{}<>|\\^`\"", "%5B%5D%7B%7D%3C%3E%7C%5C%5E%60%22"},
        {"Über", "%C3%9Cber"},
        {"日本", "%E6%97%A5%E6%9C%AC"},
        {"bad\xff\xc3", "bad%FF%C3"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encode_path_segment(c.in), c.out) << "input: " << c.in;
    }
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1; // lower-case hex would be a fault too
}

// Every byte value: the result holds only characters that are inert in a path segment, and
// percent-decoding it gives the input back.
TEST(EncodePathSegment, EveryByteIsInertAndRoundTrips) {
    std::string all;
    // An int, as an 8-bit counter could never reach 256 and end the loop.
    for (int b = 0; b < 256; ++b) {
        all += static_cast<char>(b);
    }
    const std::string encoded = encode_path_segment(all);
    constexpr std::string_view kInert = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                        "0123456789-._~!$&'()*,=%";
    std::string decoded;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        ASSERT_NE(kInert.find(encoded[i]), std::string_view::npos) << "at " << i;
        if (encoded[i] == '%') {
            // Both digits must lie inside the string: for "%41", i is 0, and 2 <= 2 holds.
            ASSERT_LE(i + 2, encoded.size() - 1);
            const int hi = hex_value(encoded[i + 1]);
            const int lo = hex_value(encoded[i + 2]);
            ASSERT_GE(hi, 0);
            ASSERT_GE(lo, 0);
            // For %2F, hi is 2 and lo is 15, which gives 47, the slash.
            decoded += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            decoded += encoded[i];
        }
    }
    EXPECT_EQ(decoded, all);
}

} // namespace
