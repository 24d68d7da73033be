// The record of a run: one line per event, "<seconds> <baud> <event>", with the
// time on the monotonic clock (the same clock as std::chrono::steady_clock, so a test
// can line it up with its own times) and the line's baud rate at that moment.
// README.md lists the events. Also the end-of-run summary as one JSON object.
#pragma once
#include "HandControl.h"

#include <cstdint>
#include <cstdio>
#include <string>

struct SimTotals {
    uint64_t bytesToHC = 0;    // every byte the loader wrote, ignored ones too
    uint64_t bytesFromHC = 0;  // every byte the simulator wrote
    uint64_t opens = 0;        // input flushes: the loader's opens of the port
    uint64_t latencyMs = 0;    // added by --latency-ms, over all replies
    uint64_t ignoredBytes = 0; // arrived at a wrong rate or mode
    uint64_t vanishes = 0;
    uint64_t hangups = 0; // a served device hung up under the simulator
};

class EventRecord {
public:
    EventRecord() = default;
    ~EventRecord();
    EventRecord(const EventRecord&) = delete;
    EventRecord& operator=(const EventRecord&) = delete;

    // An empty path keeps no record.
    bool open(const std::string& path, std::string& error);
    void log(int baud, const std::string& event);
    // Called before the simulator sleeps, so a reader sees every event so far.
    void flush();

private:
    std::FILE* m_file = nullptr;
};

struct SummaryFacts {
    const SimTotals& totals;
    const HCCounters& counters;
    bool lineRate;
    int baud;
};

bool writeSummary(const std::string& path, const SummaryFacts& facts, std::string& error);

// "45 30": bytes as hex pairs with single spaces.
std::string hexBytes(const uint8_t* bytes, size_t count);
