// The serial line's own pace. At 8-N-1 every byte is 10 bit times on the wire (start,
// eight data, stop), so at 115200 baud a byte takes about 87 us and a 128-byte chunk
// about 11 ms. A pseudo-terminal moves bytes at once; this puts the line's time back.
#pragma once
#include <chrono>

using SimClock = std::chrono::steady_clock;
using SimTime = SimClock::time_point;

class LinePacer {
public:
    // Disabled, every byte arrives the moment it is handed over.
    LinePacer(bool enabled, int baud);

    // When a byte handed over at `handedOver` has fully crossed the line: one byte
    // time after it was handed over, or after the byte before it got across.
    SimTime next(SimTime handedOver);
    void reset() { m_last = SimTime{}; }

    SimClock::duration byteTime() const { return m_byteTime; }

private:
    bool m_enabled;
    SimClock::duration m_byteTime;
    SimTime m_last{};
};

inline SimTime afterMs(SimTime from, int milliseconds) { return from + std::chrono::milliseconds(milliseconds); }
