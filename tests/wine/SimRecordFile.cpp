/*
 * Parses the simulator's text record into events and keeps those after the newest port opening;
 * every read starts again from the top of the file.
 */
#include "SimRecordFile.h"

#include <fstream>
#include <sstream>

std::vector<RecordedSimEvent> readSimRecord(const std::string& path)
{
    std::vector<RecordedSimEvent> events;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        double seconds = 0;
        RecordedSimEvent event;
        if (!(fields >> seconds >> event.baud))
            continue;
        // std::ws drops the blank after the rate, so "12.5 9600 cmd I" gives "cmd I".
        std::getline(fields >> std::ws, event.what);
        events.push_back(event);
    }
    return events;
}

std::vector<RecordedSimEvent> eventsOfLastPass(const std::vector<RecordedSimEvent>& events)
{
    for (size_t i = events.size(); i-- > 0;)
        if (events[i].what == "open")
            return {events.begin() + static_cast<std::ptrdiff_t>(i) + 1, events.end()};
    return {};
}
