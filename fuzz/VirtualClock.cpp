#include "VirtualClock.h"

namespace quorvel {

namespace {
// Any fixed instant will do; one hour in keeps arithmetic before it well-defined.
const Clock::TimePoint start = Clock::TimePoint{} + std::chrono::hours(1);
Clock::TimePoint Current = start;
} // namespace

namespace Clock {
TimePoint now() { return Current; }

void sleepFor(std::chrono::milliseconds duration)
{
    if (duration.count() > 0)
        Current += duration;
}
} // namespace Clock

namespace VirtualClock {
void reset() { Current = start; }

void advanceTo(Clock::TimePoint when)
{
    if (when > Current)
        Current = when;
}

std::chrono::milliseconds elapsed() { return std::chrono::duration_cast<std::chrono::milliseconds>(Current - start); }
} // namespace VirtualClock

} // namespace quorvel
