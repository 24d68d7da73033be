// The simulator's record, read back by a Windows test while the simulator runs. One
// line per event: "<seconds> <baud> <event>", e.g. "12.5 9600 ignored 49" for a byte
// that came at a rate the simulated hand control does not listen at, "open" when
// the loader opened the port (its input flush), "cmd I" for an identify it took.
#pragma once
#include <string>
#include <vector>

struct RecordedSimEvent {
    int baud = 0;
    std::string what; // "open", "cmd I", "ignored 49", "reply 00 02 ...", ...
};

std::vector<RecordedSimEvent> readSimRecord(const std::string& path);

// The events after the last "open": those of the pass a test has just made.
std::vector<RecordedSimEvent> eventsOfLastPass(const std::vector<RecordedSimEvent>& events);
