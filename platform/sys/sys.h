// Facts about the machine the process runs on.
#pragma once

#include <cstddef>
#include <sys/types.h>

namespace cv::sys {

// The processors this process may run on (its affinity mask), at least 1.
std::size_t usable_cores();

// YES when the process acts as root (its effective user is 0).
bool is_superuser();
// The user the process acts as (its effective user).
uid_t effective_user();

// Whether standard input is a terminal, where a person can answer a question.
bool standard_input_is_terminal();

} // namespace cv::sys
