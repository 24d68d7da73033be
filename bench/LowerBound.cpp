/*
 * Turns the simulator's counts for one session into seconds, one field for each kind of cost,
 * ready for totalSecs() to add up.
 */
#include "LowerBound.h"

LowerBound lowerBoundOf(const SimTotals& totals)
{
    LowerBound bound;
    const double bytes = static_cast<double>(totals.bytesToHC + totals.bytesFromHC);
    // 11520 bytes over both directions at 115200 baud give 11520 x 10 / 115200 = 1 s.
    bound.lineSecs = bytes * BitsPerByte / totals.baud;
    bound.deviceSecs = static_cast<double>(totals.deviceMs) / 1000.0;
    bound.latencySecs = static_cast<double>(totals.latencyMs) / 1000.0;
    bound.passSecs = static_cast<double>(totals.passes) * PassPauseSecs;
    return bound;
}

const char* const LowerBoundRule =
    "bound = (bytes to HC + bytes from HC) x 10 bits / baud + HC device time (erase + program)\n"
    "        + reply latency x replies + 100 ms x passes (opens whose first command is not \"I\"),\n"
    "        all as the simulator recorded them; the line carries one direction at a time.";
