/*
 * Clamps the usable core count: 0 gives 1, 32 gives 8.
 */
#include "app/work_threads.h"

#include "platform/sys/sys.h"

#include <algorithm>

namespace cv {

unsigned work_threads() {
    constexpr std::size_t kMost = 8;
    return static_cast<unsigned>(std::clamp<std::size_t>(sys::usable_cores(), 1, kMost));
}

} // namespace cv
