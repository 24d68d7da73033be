#include "SimRecordFile.h"

#include <fstream>
#include <sstream>

std::vector<TSimEvent> ReadSimRecord(const std::string& path)
{
    std::vector<TSimEvent> events;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        double seconds = 0;
        TSimEvent event;
        if (!(fields >> seconds >> event.baud))
            continue;
        std::getline(fields >> std::ws, event.what);
        events.push_back(event);
    }
    return events;
}

std::vector<TSimEvent> EventsOfLastPass(const std::vector<TSimEvent>& events)
{
    for (size_t i = events.size(); i-- > 0;)
        if (events[i].what == "open")
            return {events.begin() + static_cast<std::ptrdiff_t>(i) + 1, events.end()};
    return {};
}
