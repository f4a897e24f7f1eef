// Facts about the machine the process runs on.
#pragma once

#include <cstddef>

namespace cv::sys {

// The processors this process may run on (its affinity mask), at least 1.
std::size_t usable_cores();

// YES when the process acts as root (its effective user is 0).
bool is_superuser();

} // namespace cv::sys
