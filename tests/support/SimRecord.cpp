#include "SimRecord.h"

#include <cctype>
#include <cstdlib>
#include <sstream>

namespace {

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

// Enough JSON for the simulator's own summary: objects, strings without escapes,
// numbers and booleans.
SimSummary::SimSummary(const std::string& json)
{
    std::vector<std::string> path;
    std::string key;
    size_t i = 0;
    auto skipSpace = [&] {
        while (i < json.size() && std::isspace(static_cast<unsigned char>(json[i])))
            ++i;
    };
    auto fullKey = [&] {
        std::string full;
        for (const auto& part : path)
            full += part + ".";
        return full + key;
    };
    bool expectKey = false;
    while (i < json.size()) {
        skipSpace();
        if (i >= json.size())
            break;
        const char c = json[i];
        if (c == '{') {
            if (!key.empty())
                path.push_back(key);
            key.clear();
            expectKey = true;
            ++i;
        } else if (c == '}') {
            if (!path.empty())
                path.pop_back();
            ++i;
        } else if (c == ',') {
            expectKey = true;
            ++i;
        } else if (c == ':') {
            expectKey = false;
            ++i;
        } else if (c == '"') {
            const size_t end = json.find('"', i + 1);
            if (end == std::string::npos)
                break;
            const std::string word = json.substr(i + 1, end - i - 1);
            i = end + 1;
            if (expectKey)
                key = word;
            else
                m_fields[fullKey()] = word;
        } else {
            size_t end = i;
            while (end < json.size() && json[end] != ',' && json[end] != '}' &&
                   !std::isspace(static_cast<unsigned char>(json[end])))
                ++end;
            m_fields[fullKey()] = json.substr(i, end - i);
            i = end;
        }
    }
}

long long SimSummary::integer(const std::string& key) const
{
    const auto found = m_fields.find(key);
    if (found == m_fields.end())
        return -1;
    char* end = nullptr;
    const long long value = std::strtoll(found->second.c_str(), &end, 10);
    return (end && *end == '\0' && !found->second.empty()) ? value : -1;
}

std::string SimSummary::text(const std::string& key) const
{
    const auto found = m_fields.find(key);
    return found == m_fields.end() ? std::string() : found->second;
}
