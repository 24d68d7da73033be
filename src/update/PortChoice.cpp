#include "update/PortChoice.h"
#include "link/PortNames.h"
#include "update/UpdateRequest.h"

#include <algorithm>
#include <cctype>
#include <climits>

namespace quorvel {

namespace PortChoice {
namespace {
// The number after the "COM" of a port text, as the Windows window reads it: optional
// blanks and sign, then decimal digits, nothing else, within 32 bits. False when it is
// no such number.
bool portNumberOf(const std::string& text, long& number)
{
    std::string rest = text.size() > 3 ? text.substr(3) : std::string();
    size_t i = 0;
    while (i < rest.size() && rest[i] == ' ')
        ++i;
    bool negative = false;
    if (i < rest.size() && (rest[i] == '-' || rest[i] == '+'))
        negative = rest[i++] == '-';
    if (i == rest.size())
        return false;
    long value = 0;
    for (; i < rest.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(rest[i])))
            return false;
        const int digit = rest[i] - '0';
        if (value > (INT_MAX - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    number = negative ? -value : value;
    return true;
}
} // namespace

std::vector<std::string> portsToTry(const UpdateRequest& request)
{
    std::vector<std::string> names;
    if (request.offeredPorts) {
        const std::vector<std::string>& offered = *request.offeredPorts;
        if (request.autoDetectPort)
            return offered;
        if (std::find(offered.begin(), offered.end(), request.portText) != offered.end())
            names.push_back(request.portText);
        return names;
    }
    if (request.autoDetectPort) {
        for (int p = FirstScannedPort; p <= LastScannedPort; ++p)
            names.push_back("COM" + std::to_string(p));
        return names;
    }
    const std::string& text = request.portText;
    long number = 0;
    if (request.portTextByName) {
        if (std::string name = PortNames::portNameFromText(text); !name.empty())
            names.push_back(name);
    } else if (!text.empty() && text[0] == '/') { // a device path, e.g. /dev/serial/by-id/...
        names.push_back(text);
    } else if (portNumberOf(text, number)) {
        names.push_back("COM" + std::to_string(number));
    }
    return names;
}
} // namespace PortChoice

} // namespace quorvel
