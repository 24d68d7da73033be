#include "report/ScanLines.h"
#include "report/ShownText.h"
#include "link/PortNames.h"

#include <algorithm>
#include <cstdio>
#include <map>

using namespace quorvel;

namespace {
std::string whatItDid(const PortAttempt& a)
{
    using E = SerialPort::OpenError;
    switch (a.what) {
    case PortAttempt::What::Absent:
        return "no device";
    case PortAttempt::What::Console:
        return "the system's console, not opened";
    case PortAttempt::What::Silent:
        return "opened, no answer at 115200, 9600, 38400 or 57600 baud";
    case PortAttempt::What::Lost:
        return "went away while it was tried";
    case PortAttempt::What::Interrupted:
        return "interrupted while it was tried";
    case PortAttempt::What::NotOpened:
        break;
    }
    switch (a.openError) {
    case E::InUse:
        return "in use by another program";
    case E::AccessDenied:
        return "no permission to open it";
    case E::NotSerial:
        return "not a serial port";
    default:
        return "did not open";
    }
}

std::string named(const std::string& port)
{
    const std::string device = PortNames::devicePath(port);
    return shownText(port) + (device.empty() || device == port ? "" : " (" + shownText(device) + ")");
}
} // namespace

namespace ScanLines {

std::vector<std::string> portLines(const std::vector<PortAttempt>& tried)
{
    std::vector<std::string> lines;
    size_t shown = 0;
    std::map<std::string, size_t> rest; // what the ports beyond the screen did, and how many
    for (const PortAttempt& a : tried) {
        if (a.noDevice())
            continue;
        if (shown++ < MaxPortLines)
            lines.push_back("  " + named(a.name) + ": " + whatItDid(a));
        else
            ++rest[whatItDid(a)];
    }
    if (!rest.empty()) {
        std::string more = "  and " + std::to_string(shown - MaxPortLines) + " more:";
        bool first = true;
        for (const auto& [what, count] : rest) {
            more += (first ? " " : "; ") + std::to_string(count) + " " + what;
            first = false;
        }
        lines.push_back(more);
    }
    return lines;
}

std::vector<std::string> triedLines(const std::vector<PortAttempt>& tried)
{
    std::vector<std::string> lines = portLines(tried);
    if (tried.empty())
        return lines;
    const auto absent = std::count_if(tried.begin(), tried.end(), [](const PortAttempt& a) { return a.noDevice(); });
    const size_t shown = tried.size() - static_cast<size_t>(absent);
    std::string head = "Ports tried: " + std::to_string(tried.size());
    if (absent)
        head += ", of which " + std::to_string(absent) + " with no device behind the name";
    lines.insert(lines.begin(), head + (shown ? ":" : "."));
    return lines;
}

void printTried(const std::vector<PortAttempt>& tried)
{
    for (const std::string& line : triedLines(tried))
        std::fprintf(stderr, "%s\n", line.c_str());
}

} // namespace ScanLines
