// The serial line's own pace. At 8-N-1 every byte is 10 bit times on the wire (start,
// eight data, stop), so at 115200 baud a byte takes about 87 us and a 128-byte chunk
// about 11 ms. A pseudo-terminal moves bytes at once; this puts the line's time back.
#pragma once
#include <chrono>

using TSimClock = std::chrono::steady_clock;
using TSimTime = TSimClock::time_point;

class TLinePacer {
public:
    // Disabled, every byte arrives the moment it is handed over.
    TLinePacer(bool enabled, int baud);

    // When a byte handed over at `handedOver` has fully crossed the line: one byte
    // time after it was handed over, or after the byte before it got across.
    TSimTime Next(TSimTime handedOver);
    void Reset() { FLast = TSimTime{}; }

    TSimClock::duration ByteTime() const { return FByteTime; }

private:
    bool FEnabled;
    TSimClock::duration FByteTime;
    TSimTime FLast{};
};

inline TSimTime AfterMs(TSimTime from, int milliseconds)
{
    return from + std::chrono::milliseconds(milliseconds);
}
