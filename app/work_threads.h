// How many threads the application's parallel work uses: the scan, the analysis walk and the
// size task. The benchmarks measure with the same number.
#pragma once

#include <cstddef>
#include <functional>

namespace cv {

// The cores this process may run on (so taskset narrows it), at least 1 and at most 8: beyond
// that the walks wait on the file system, not on the processors.
unsigned work_threads();

// Runs work(0) .. work(count - 1), spread over work_threads() threads when there is enough to
// share, and returns when all have run.
void for_each_index(std::size_t count, const std::function<void(std::size_t)>& work);

} // namespace cv
