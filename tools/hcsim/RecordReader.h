// The reader of the record EventRecord writes: one line per event,
// "<seconds> <baud> <event>", the event's first word its kind (open, cmd, data, reply,
// ignored, fault, erase, refuse, ...; README.md lists them) and the rest its text.
//
// Portable (the C++ library only): the Linux tests, the Windows tests under Wine and
// the benchmark all read the record through it, while the simulator runs or after.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct SimEvent {
    double time = 0;            // monotonic seconds, the clock of std::chrono::steady_clock
    int baud = 0;               // the line's rate when it happened
    std::string kind;           // "cmd"
    std::string text;           // "S 05"
    std::string what;           // the whole event: "cmd S 05", "open", "ignored 49"
    std::vector<uint8_t> bytes; // reply, ignored and dropped: the bytes in the text

    bool is(const std::string& k, const std::string& t) const { return kind == k && text == t; }
};

// A line the simulator is still writing (read while it runs) is left out.
std::vector<SimEvent> parseSimRecord(const std::string& contents);
// The record in the file at `path`; nothing when there is no such file.
std::vector<SimEvent> readSimRecord(const std::string& path);

// Events of one kind, in order.
std::vector<SimEvent> eventsOfKind(const std::vector<SimEvent>& record, const std::string& kind);

// The events after the last "open": those of the pass the loader has just made.
std::vector<SimEvent> eventsOfLastPass(const std::vector<SimEvent>& record);

// A pass is what the loader does between one open and its close: the link step opens
// to identify, every erase pass and block write opens to select a segment. So an open
// whose first command is not an identify begins a pass (and its closing 100 ms pause).
uint64_t passesInRecord(const std::vector<SimEvent>& record);
