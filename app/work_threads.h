// How many threads the application's parallel work uses: the scan, the analysis walk and the
// size task. The benchmarks measure with the same number.
#pragma once

namespace cv {

// The cores this process may run on (so taskset narrows it), at least 1 and at most 8: beyond
// that the walks wait on the file system, not on the processors.
unsigned work_threads();

} // namespace cv
