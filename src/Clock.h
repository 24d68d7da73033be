// Monotonic time for every time limit of the protocol. The wall clock can jump
// (summer time, a clock sync) and would make a 5 s wait last an hour or end at once.
#pragma once
#include <chrono>

namespace Clock {
using TimePoint = std::chrono::steady_clock::time_point;

inline TimePoint Now() { return std::chrono::steady_clock::now(); }

inline TimePoint After(double seconds)
{
    return Now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                       std::chrono::duration<double>(seconds));
}

// Whole milliseconds left until `deadline`, never negative.
inline int MillisecondsUntil(TimePoint deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}
} // namespace Clock
