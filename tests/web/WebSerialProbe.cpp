// The web build's serial link as the node tests drive it: the port, the protocol and
// the browser's device under them, exactly as the page links them, with a scripted
// port object in place of the browser's (fake-serial.js). Each call returns what it
// saw as JSON for the test to check.
#include "link/SerialPort.h"
#include "protocol/HCProtocol.h"

#include <emscripten.h>

#include <stdexcept>
#include <string>

using namespace quorvel;

namespace {
SerialPort& thePort()
{
    static SerialPort port;
    return port;
}

const char* reasonName(HCFailure reason)
{
    switch (reason) {
    case HCFailure::None:
        return "None";
    case HCFailure::NoReply:
        return "NoReply";
    case HCFailure::ShortRead:
        return "ShortRead";
    case HCFailure::NotQuiet:
        return "NotQuiet";
    case HCFailure::PortLost:
        return "PortLost";
    default:
        return "Other";
    }
}

std::string answer;
} // namespace

extern "C" {

// Opens the port at the rate and sends an identify; the port stays open for the
// next call (probeClose lets it go).
EMSCRIPTEN_KEEPALIVE const char* probeIdentify(const char* portName, int baudRate)
{
    SerialPort& port = thePort();
    answer = "{\"opened\":";
    if (!port.open(portName, baudRate)) {
        answer += "false,\"openError\":" + std::to_string(static_cast<int>(port.lastOpenError())) + "}";
        return answer.c_str();
    }
    HCProtocol protocol(port);
    HCIdentity identity;
    const CommandResult result = protocol.identify(identity);
    answer += "true,\"reason\":\"" + std::string(reasonName(result.reason)) + "\",\"reply\":[";
    for (size_t i = 0; i < identity.reply.size(); ++i)
        answer += (i ? "," : "") + std::to_string(identity.reply[i]);
    answer += "],\"lost\":" + std::string(port.lost() ? "true" : "false") +
              ",\"waiting\":" + std::to_string(port.bytesWaiting()) + "}";
    return answer.c_str();
}

EMSCRIPTEN_KEEPALIVE void probeClose() { thePort().close(); }

// A throw from under a wait, caught where the core catches: with exceptions left out
// of the build it would abort instead.
EMSCRIPTEN_KEEPALIVE const char* probeThrowAcrossWait()
{
    try {
        try {
            emscripten_sleep(5);
            throw std::runtime_error("thrown under a wait");
        } catch (const std::logic_error&) {
            answer = "wrong handler";
        }
    } catch (const std::runtime_error& error) {
        emscripten_sleep(1);
        answer = std::string("caught: ") + error.what();
    }
    return answer.c_str();
}
}
