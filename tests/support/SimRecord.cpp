/*
 * Turns the simulator's text output into values a test can compare. The record is split into
 * lines, each line into time, rate, kind and text, and for some kinds the text into bytes. The
 * summary is flattened once into a map of strings, which the getters convert when asked.
 */
#include "SimRecord.h"
#include "JsonRead.h"

#include <cctype>
#include <cstdlib>
#include <sstream>

namespace {

// Stops at the first word that is not exactly two hex digits, so "06 0A late" gives 06 0A.
std::vector<uint8_t> hexBytes(const std::string& text)
{
    std::vector<uint8_t> bytes;
    std::istringstream words(text);
    std::string word;
    while (words >> word) {
        if (word.size() != 2 || !std::isxdigit(static_cast<unsigned char>(word[0])) ||
            !std::isxdigit(static_cast<unsigned char>(word[1])))
            break;
        bytes.push_back(static_cast<uint8_t>(std::strtoul(word.c_str(), nullptr, 16)));
    }
    return bytes;
}

} // namespace

std::vector<SimEvent> parseSimRecord(const std::string& contents)
{
    std::vector<SimEvent> events;
    std::istringstream lines(contents);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        SimEvent event;
        if (!(fields >> event.time >> event.baud >> event.kind))
            continue; // a line cut short by a read during a write
        // Takes the rest of the line, spaces included. A line that ends after its kind is still an
        // event, with empty text.
        std::getline(fields >> std::ws, event.text);
        if (event.kind == "reply" || event.kind == "ignored" || event.kind == "dropped")
            event.bytes = hexBytes(event.text);
        events.push_back(std::move(event));
    }
    return events;
}

std::vector<SimEvent> eventsOfKind(const std::vector<SimEvent>& record, const std::string& kind)
{
    std::vector<SimEvent> found;
    for (const auto& event : record)
        if (event.kind == kind)
            found.push_back(event);
    return found;
}

// Nothing when the summary is not one valid JSON object.
SimSummary::SimSummary(const std::string& json)
{
    std::string error;
    // Drops fields read before an error, so valid() does not accept half a summary.
    if (!readJson(json, m_fields, error))
        m_fields.clear();
}

long long SimSummary::integer(const std::string& key) const
{
    const auto found = m_fields.find(key);
    if (found == m_fields.end())
        return -1;
    char* end = nullptr;
    const long long value = std::strtoll(found->second.c_str(), &end, 10);
    // The whole value must be a number: "12x" gives -1, just as a missing key does. A stored -1
    // looks the same, so ask has() where that matters.
    return (end && *end == '\0' && !found->second.empty()) ? value : -1;
}

std::string SimSummary::text(const std::string& key) const
{
    const auto found = m_fields.find(key);
    return found == m_fields.end() ? std::string() : found->second;
}
