// The least time the protocol itself needs for the exchange the simulator saw.
//
// Nothing on the line overlaps: the loader sends a command, then waits for its reply,
// and the HC takes one command at a time. So the exchange lasts at least
//   every byte each way at the line rate (10 bits a byte at 8-N-1)
// + the time the HC spent erasing and programming (its device time)
// + the latency held on every reply
// + the 100 ms pause that closes every erase or write pass.
// Anything above that is the loader's own: wake-ups, sleeps, opening ports.
#pragma once
#include "SimSession.h"

#include <string>

struct LowerBound {
    double lineSecs = 0;
    double deviceSecs = 0;
    double latencySecs = 0;
    double passSecs = 0;
    double totalSecs() const { return lineSecs + deviceSecs + latencySecs + passSecs; }
};

constexpr double PassPauseSecs = 0.100;
constexpr double BitsPerByte = 10; // start, eight data, stop

LowerBound lowerBoundOf(const SimTotals& totals);

// One line for the output and the README: how the bound is made.
extern const char* const LowerBoundRule;
