// Monotonic time for every time limit of the protocol. The wall clock can jump
// (summer time, a clock sync) and would make a 5 s wait last an hour or end at once.
#pragma once
#include <chrono>
#ifndef QUORVEL_VIRTUAL_CLOCK
#include <thread>
#endif

namespace quorvel {

namespace Clock {
using TimePoint = std::chrono::steady_clock::time_point;

#ifdef QUORVEL_VIRTUAL_CLOCK
// Fuzzing builds only: a clock that moves only when the loader sleeps, so that a 5 s
// time limit costs no real time and every run replays exactly. The fuzzing harness
// defines both; the product always runs on the real monotonic clock below.
TimePoint now();
void sleepFor(std::chrono::milliseconds duration);
// The virtual clock moves in whole milliseconds: a shorter nap takes one.
inline void sleepFor(std::chrono::microseconds duration)
{
    sleepFor(std::chrono::ceil<std::chrono::milliseconds>(duration));
}
#else
inline TimePoint now() { return std::chrono::steady_clock::now(); }
inline void sleepFor(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }
// Naps shorter than a millisecond: the last bytes of a reply are a few byte times away.
inline void sleepFor(std::chrono::microseconds duration) { std::this_thread::sleep_for(duration); }
#endif

inline TimePoint after(double seconds)
{
    return now() +
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

// Whole milliseconds left until `deadline`, never negative.
inline int millisecondsUntil(TimePoint deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}
} // namespace Clock

} // namespace quorvel
