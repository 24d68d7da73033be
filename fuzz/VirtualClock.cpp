#include "VirtualClock.h"

namespace {
// Any fixed instant will do; one hour in keeps arithmetic before it well-defined.
const Clock::TimePoint Start = Clock::TimePoint{} + std::chrono::hours(1);
Clock::TimePoint Current = Start;
} // namespace

namespace Clock {
TimePoint Now() { return Current; }

void SleepFor(std::chrono::milliseconds duration)
{
    if (duration.count() > 0)
        Current += duration;
}
} // namespace Clock

namespace VirtualClock {
void Reset() { Current = Start; }

void AdvanceTo(Clock::TimePoint when)
{
    if (when > Current)
        Current = when;
}

std::chrono::milliseconds Elapsed()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Current - Start);
}
} // namespace VirtualClock
