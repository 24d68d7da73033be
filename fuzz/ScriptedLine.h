// The far end of the serial line in the fuzzing build: a device whose every answer
// comes from the fuzzer's bytes, and a transcript of everything the loader did on
// the line, for the oracles to judge afterwards.
//
// Reply script: each time the loader writes (a command, or a chunk's data), the
// device takes the next record from the script and answers with it:
//   0x00..0xFD  one reply: low nibble = number of bytes that follow (0..15), high
//               nibble = when they arrive, an index into ReplyDelaysMs (from the write)
//   0xFE        one more record answers the same write (they may overlap in time)
//   0xFF        the device vanishes: the open port fails until it is closed
// When the script is used up the device stays silent. Bytes still queued or on their
// way when the port closes are lost, as on a real port that is not open.
#pragma once
#include "link/Clock.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <vector>

// Reply delays in milliseconds, chosen around the protocol's time limits (0.5 s,
// 2 s, 5 s, and the 30 s of a patient acknowledgement wait).
inline constexpr int ReplyDelaysMs[16] = {0,    1,    20,   100,  450,  499,   501,   600,
                                          1990, 2010, 4990, 5010, 6000, 29990, 30010, 40000};

struct LineEvent {
    enum class Kind { Open, Close, Write, Read };
    Kind kind;
    std::vector<uint8_t> bytes; // written (or tried) or read
    bool delivered = true;      // Write: false when the port was closed or had failed
    std::string device;         // Open: the device name
    int32_t baud = 0;           // Open: the rate
    quorvel::Clock::TimePoint at;
    bool vanished = false; // Close: the device had vanished (a port that saw it lost
                           // closes at once, without the pause that ends a pass)
};

class ScriptedLine {
public:
    // A fresh line: the given reply script, the device names that exist, no events.
    void reset(const uint8_t* script, size_t size, std::set<std::string> presentDevices);

    const std::vector<LineEvent>& transcript() const { return m_transcript; }
    // Every byte the script delivered onto the line so far.
    size_t bytesDelivered() const { return m_delivered; }

    // ---- The port backend's side ----------------------------------------------
    bool opens(const std::string& device) const { return m_present.count(device) != 0; }
    void opened(const std::string& device, int32_t baud);
    void closed();
    bool vanished() const { return m_vanished; }
    // The loader wrote these bytes: record them and schedule the device's answer.
    void written(const uint8_t* bytes, size_t count);
    // The loader tried to write on a closed or failed port: nothing reaches the device.
    void writeFailed(const uint8_t* bytes, size_t count);
    // Bytes that have arrived and not been read.
    size_t arrived();
    // Takes up to `count` arrived bytes; the caller records the read.
    size_t take(uint8_t* out, size_t count);
    void recordRead(const uint8_t* bytes, size_t count);
    // When the next byte on its way arrives; false when none is on its way.
    bool nextArrival(quorvel::Clock::TimePoint& when) const;

private:
    struct Incoming {
        uint8_t byte;
        quorvel::Clock::TimePoint arrives;
    };
    void scheduleReplyTo(quorvel::Clock::TimePoint written);

    std::vector<uint8_t> m_script;
    size_t m_next = 0;
    std::set<std::string> m_present;
    std::deque<Incoming> m_incoming; // in order of arrival
    bool m_vanished = false;
    size_t m_delivered = 0;
    std::vector<LineEvent> m_transcript;
};

// The one line the fuzzing build's ports talk over.
ScriptedLine& scriptedLine();
