// The simulator's record and summary, read back for tests.
//
// A record line is "<seconds> <baud> <event>"; the event's first word is its kind
// (open, cmd, data, reply, ignored, fault, erase, refuse, ...; see
// tools/hcsim/README.md) and the rest its text.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct SimEvent {
    double time = 0;  // monotonic seconds, the clock of std::chrono::steady_clock
    int baud = 0;     // the line's rate when it happened
    std::string kind; // "cmd"
    std::string text; // "S 05"
    std::vector<uint8_t> bytes; // reply, ignored and dropped: the bytes in the text

    bool is(const std::string& k, const std::string& t) const { return kind == k && text == t; }
};

std::vector<SimEvent> parseSimRecord(const std::string& contents);

// Events of one kind, in order.
std::vector<SimEvent> eventsOfKind(const std::vector<SimEvent>& record, const std::string& kind);

// The summary's fields; nested objects' fields as "commands.I".
class SimSummary {
public:
    SimSummary() = default;
    explicit SimSummary(const std::string& json);

    bool valid() const { return !m_fields.empty(); }
    bool has(const std::string& key) const { return m_fields.count(key) != 0; }
    // The number under `key`; -1 when there is none.
    long long integer(const std::string& key) const;
    bool boolean(const std::string& key) const { return text(key) == "true"; }
    std::string text(const std::string& key) const;

private:
    std::map<std::string, std::string> m_fields;
};
