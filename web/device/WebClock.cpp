// The page's sleep: the browser's one thread goes back to the browser until the time
// is up, so the page repaints and takes clicks while the link pauses.
#include "link/Clock.h"

#include <emscripten.h>

#include <algorithm>

namespace quorvel {

namespace Clock {
void sleepFor(std::chrono::milliseconds duration)
{
    emscripten_sleep(static_cast<unsigned int>(std::max<std::chrono::milliseconds::rep>(0, duration.count())));
}

// A browser's timers go in whole milliseconds: a shorter nap takes one.
void sleepFor(std::chrono::microseconds duration) { sleepFor(std::chrono::ceil<std::chrono::milliseconds>(duration)); }
} // namespace Clock

} // namespace quorvel
