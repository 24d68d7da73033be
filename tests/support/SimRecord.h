// The simulator's record and summary, read back for tests. The record's events are
// read by the simulator's own reader (tools/hcsim/RecordReader.h), beside its writer.
#pragma once
#include "RecordReader.h"

#include <map>
#include <string>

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
