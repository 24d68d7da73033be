/*
 * Parses the simulator's text record into SimEvents and answers questions about them.
 * readSimRecord() loads the whole file and hands it to parseSimRecord(); the remaining functions
 * filter or count the parsed events and rely on their being in recorded order.
 */
#include "RecordReader.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

// "45 30": the hex pairs EventRecord's hexBytes writes, up to the first other word.
std::vector<uint8_t> bytesOfText(const std::string& text)
{
    std::vector<uint8_t> bytes;
    std::istringstream words(text);
    std::string word;
    while (words >> word) {
        // Checking both characters first means strtoul() sees nothing but a plain hex pair, so
        // signs and prefixes end the list.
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
        // An event such as "open" has nothing after its kind; the read then fails, the text stays
        // empty and `what` is the kind alone.
        std::getline(fields >> std::ws, event.text);
        event.what = event.text.empty() ? event.kind : event.kind + " " + event.text;
        if (event.kind == "reply" || event.kind == "ignored" || event.kind == "dropped")
            event.bytes = bytesOfText(event.text);
        events.push_back(std::move(event));
    }
    return events;
}

std::vector<SimEvent> readSimRecord(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return {};
    const std::string contents{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    return parseSimRecord(contents);
}

std::vector<SimEvent> eventsOfKind(const std::vector<SimEvent>& record, const std::string& kind)
{
    std::vector<SimEvent> found;
    for (const auto& event : record)
        if (event.kind == kind)
            found.push_back(event);
    return found;
}

std::vector<SimEvent> eventsOfLastPass(const std::vector<SimEvent>& record)
{
    // Searches from the back and leaves the "open" itself out. Without any "open", or with one as
    // the last event, the result is empty.
    for (size_t i = record.size(); i-- > 0;)
        if (record[i].kind == "open")
            return {record.begin() + static_cast<std::ptrdiff_t>(i) + 1, record.end()};
    return {};
}

uint64_t passesInRecord(const std::vector<SimEvent>& record)
{
    // Only the first command after an open decides, because it clears the flag: open, I, S counts
    // 0, while open, S, E counts 1. An open followed by another open with no command between adds
    // nothing.
    bool opened = false;
    uint64_t passes = 0;
    for (const auto& event : record) {
        if (event.kind == "open") {
            opened = true;
        } else if (opened && event.kind == "cmd") {
            if (event.text != "I")
                ++passes;
            opened = false;
        }
    }
    return passes;
}
