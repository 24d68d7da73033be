// The fuzzing build's clock: it stands still until the loader (or the scripted line
// on its behalf) sleeps, and then jumps by exactly the time slept. A run with 5 s
// time limits therefore takes microseconds, and every input replays the same way.
#pragma once
#include "link/Clock.h"

#include <chrono>

namespace quorvel {

namespace VirtualClock {
// Back to the same starting instant, for the next input.
void reset();
// Moves the clock forward to `when`; an instant already passed leaves it as it is.
void advanceTo(Clock::TimePoint when);
// Virtual time since the last Reset.
std::chrono::milliseconds elapsed();
} // namespace VirtualClock

} // namespace quorvel
