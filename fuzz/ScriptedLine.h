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
#include "Clock.h"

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

struct TLineEvent {
    enum class TKind { Open, Close, Write, Read };
    TKind kind;
    std::vector<uint8_t> bytes; // written (or tried) or read
    bool delivered = true;      // Write: false when the port was closed or had failed
    std::string device;         // Open: the device name
    int32_t baud = 0;           // Open: the rate
    Clock::TimePoint at;
};

class TScriptedLine {
public:
    // A fresh line: the given reply script, the device names that exist, no events.
    void Reset(const uint8_t* script, size_t size, std::set<std::string> presentDevices);

    const std::vector<TLineEvent>& Transcript() const { return FTranscript; }
    // Every byte the script delivered onto the line so far.
    size_t BytesDelivered() const { return FDelivered; }

    // ---- The port backend's side ----------------------------------------------
    bool Opens(const std::string& device) const { return FPresent.count(device) != 0; }
    void Opened(const std::string& device, int32_t baud);
    void Closed();
    bool Vanished() const { return FVanished; }
    // The loader wrote these bytes: record them and schedule the device's answer.
    void Written(const uint8_t* bytes, size_t count);
    // The loader tried to write on a closed or failed port: nothing reaches the device.
    void WriteFailed(const uint8_t* bytes, size_t count);
    // Bytes that have arrived and not been read.
    size_t Arrived();
    // Takes up to `count` arrived bytes; the caller records the read.
    size_t Take(uint8_t* out, size_t count);
    void RecordRead(const uint8_t* bytes, size_t count);
    // When the next byte on its way arrives; false when none is on its way.
    bool NextArrival(Clock::TimePoint& when) const;

private:
    struct TIncoming {
        uint8_t byte;
        Clock::TimePoint arrives;
    };
    void ScheduleReplyTo(Clock::TimePoint written);

    std::vector<uint8_t> FScript;
    size_t FNext = 0;
    std::set<std::string> FPresent;
    std::deque<TIncoming> FIncoming; // in order of arrival
    bool FVanished = false;
    size_t FDelivered = 0;
    std::vector<TLineEvent> FTranscript;
};

// The one line the fuzzing build's ports talk over.
TScriptedLine& ScriptedLine();
