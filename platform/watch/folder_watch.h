// Arrivals in one folder, through inotify: what is created in it or moved into it, by name. The
// folder is watched as it is when opened (a link is not followed), and only it, not what it
// holds.
#pragma once

#include "platform/base/result.h"

#include <string>
#include <vector>

namespace cv::watch {

class FolderWatch {
public:
    static Result<FolderWatch> open(const std::string& folder);

    FolderWatch(FolderWatch&& other) noexcept;
    FolderWatch& operator=(FolderWatch&& other) noexcept;
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;
    ~FolderWatch();

    struct Arrivals {
        std::vector<std::string> names; // in the order they came
        bool input_ended = false;       // the process's standard input ended (or failed)
        bool folder_gone = false;       // the folder was removed or moved away
    };
    // Waits for what comes next: arrivals, or, when until_input_ends, the end of the process's
    // standard input (its parent letting it go).
    Result<Arrivals> wait(bool until_input_ends);

private:
    explicit FolderWatch(int fd) : fd_(fd) {}
    int fd_ = -1;
};

} // namespace cv::watch
