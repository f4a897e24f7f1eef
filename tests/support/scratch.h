// A test's own scratch folder: made empty and private, removed with all it holds when it goes.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace cv::test {

class ScratchDir {
public:
    // /tmp/cv-NAME-XXXXXX, mode 0700. Under /tmp whatever TMPDIR says, so that a socket's path
    // inside stays within the 108 bytes a Unix socket address holds. Throws when it cannot be
    // made: a fixture's constructor cannot fail a test any other way.
    explicit ScratchDir(std::string_view name = "test") {
        std::string folder = "/tmp/cv-" + std::string(name) + "-XXXXXX";
        if (::mkdtemp(folder.data()) == nullptr) {
            throw std::system_error(errno, std::generic_category(), "mkdtemp " + folder);
        }
        path_ = std::move(folder);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }

    const std::string& path() const { return path_; }
    // The path of `name` inside.
    std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

private:
    std::string path_;
};

} // namespace cv::test
