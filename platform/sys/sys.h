// Facts about the machine the process runs on.
#pragma once

#include <cstddef>

namespace cv::sys {

// The processors this process may run on (its affinity mask), at least 1.
std::size_t usable_cores();

// YES when the process acts as root (its effective user is 0).
bool is_superuser();

// Whether standard input is a terminal, where a person can answer a question.
bool standard_input_is_terminal();

} // namespace cv::sys
