// Finding the hand control: every port number, and on each port that opens the four
// baud rates the HC's firmware versions have used, until one answers "I" with its
// 7-byte identity.
#include "ComPort.h"
#include "Clock.h"
#include "Messages.h"
#include "PortNames.h"
#include "f_Update.h"

#include <cctype>
#include <climits>
#include <vector>

namespace {
constexpr int32_t LinkBaudRates[] = {115200, 9600, 38400, 57600};
constexpr int FirstScannedPort = 1;
constexpr int LastScannedPort = 255;
constexpr int IdentityLength = 7;
constexpr float IdentifyTimeOutSecs = 0.5f;
// A HC says nothing unasked, so its identity is followed by silence. A device that
// keeps talking (a modem, a GPS, line noise at the wrong rate) is not a HC even if
// seven of its bytes came in time. Its bytes come at least every 17 ms even through
// an adapter that holds them for a 16 ms latency timer (plus a 1 ms USB frame), so
// 20 ms of silence tells the two apart; every update pays it once.
constexpr double IdentityQuietSecs = 0.02;

// Delphi-style StrToInt of what follows the "COM" of a port text: optional blanks and
// sign, then decimal digits, nothing else. False when it is no number.
bool PortNumberOf(const std::string& text, long& number)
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
        if (!std::isdigit(static_cast<unsigned char>(rest[i])) || value > INT_MAX / 10)
            return false;
        value = value * 10 + (rest[i] - '0');
    }
    number = negative ? -value : value;
    return true;
}
} // namespace

bool TfUpdate::LinkToHC()
{
    Window.SetPoorPortVisible(false);
    Window.SetPrompt(Msg::Trying);

    std::vector<std::string> names;
    if (Window.IsChecked(TControl::cbAutoSelectCOMPort)) {
        for (int p = FirstScannedPort; p <= LastScannedPort; ++p)
            names.push_back("COM" + std::to_string(p));
    } else {
        const std::string text = Window.Text(TControl::cbPort);
        long number = 0;
        if (!text.empty() && text[0] == '/') // a device path, e.g. /dev/serial/by-id/...
            names.push_back(text);
        else if (PortNumberOf(text, number))
            names.push_back("COM" + std::to_string(number));
    }

    bool linked = false;
    for (const std::string& name : names) {
        Port.Close();
        Port.DeviceName = name;
        Window.SetText(TControl::cbPort, name);
        Window.ProcessMessages();
        if (!PortNames::DeviceMayExist(name))
            continue;
        try {
            linked = TryPortForHC(name);
        } catch (...) {
            // Whatever one port does, the scan goes on with the next.
            Port.Close();
        }
        if (linked)
            break;
    }

    Window.SetPrompt("");
    Window.ProcessMessages();
    if (linked) {
        HardwareVersion = Response[1] + 256u * Response[2];
    } else {
        if (Window.IsChecked(TControl::cbAutoSelectCOMPort))
            Window.SetText(TControl::cbPort, "COM1");
        Window.ShowError(Msg::NoHC);
    }
    return linked;
}

bool TfUpdate::TryPortForHC(const std::string& portName)
{
    Port.BaudRate = LinkBaudRates[0];
    if (!Port.Open())
        return false;
    bool first = true;
    for (int32_t rate : LinkBaudRates) {
        if (!first) {
            Port.Close();
            Port.BaudRate = rate;
            Port.Open();
        }
        first = false;
        SendCommand({'I'});
        if (!WaitResponse(IdentityLength, IdentifyTimeOutSecs))
            continue;
        if (Port.Read(Response.data(), IdentityLength) != IdentityLength)
            continue;
        // Silence after the identity, or this is not a HC talking.
        const auto quietUntil = Clock::After(IdentityQuietSecs);
        while (Port.InQueCount() == 0 && Clock::Now() < quietUntil)
            Window.WaitForEvents(&Port, Clock::MillisecondsUntil(quietUntil) + 1);
        if (Port.InQueCount() != 0)
            continue;
        Window.SetText(TControl::cbPort, portName);
        Window.SetChecked(TControl::cbAutoSelectCOMPort, false);
        cbAutoSelectCOMPortClick();
        Window.SetEnabled(TControl::cbPort, false);
        Port.Close();
        return true;
    }
    Port.Close();
    return false;
}
