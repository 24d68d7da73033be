// Monotonic time for every time limit of the protocol. The wall clock can jump
// (summer time, a clock sync) and would make a 5 s wait last an hour or end at once.
#pragma once
#include <chrono>
#if !defined(QUORVEL_VIRTUAL_CLOCK) && !defined(QUORVEL_YIELDING_SLEEP)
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
#elif defined(QUORVEL_YIELDING_SLEEP)
// The web page: the loader runs on the browser's one thread, where a sleep that
// blocks would freeze the page. The page's build gives a sleep that hands the thread
// back to the browser until the time is up (web/device); the clock is the real one.
inline TimePoint now() { return std::chrono::steady_clock::now(); }
void sleepFor(std::chrono::milliseconds duration);
void sleepFor(std::chrono::microseconds duration);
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
