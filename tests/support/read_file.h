// The bytes of a file, as a test reads back what was written or logged.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace cv::test {

// All of the file at path; empty when it is missing or cannot be read.
inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

} // namespace cv::test
