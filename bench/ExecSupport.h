// The times the benchmark's programs read: the monotonic clock in seconds, and
// wait4's times in seconds. Header-only, so the spawner stays a small program of its
// own (it starts the programs through tests/support/Subprocess).
#pragma once
#include <chrono>
#include <sys/time.h>

namespace ExecSupport {

inline double monotonicSecs()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

inline double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

} // namespace ExecSupport
