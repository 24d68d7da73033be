// Finding the hand control: every port number, and on each port that opens the four
// baud rates the HC's firmware versions have used, until one answers "I" with its
// 7-byte identity.
#include "ComPort.h"
#include "Clock.h"
#include "Messages.h"
#include "PortNames.h"
#include "f_Update.h"

#include <algorithm>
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

// StrToInt of what follows the "COM" of a port text: optional blanks and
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
        if (!std::isdigit(static_cast<unsigned char>(rest[i])))
            return false;
        const int digit = rest[i] - '0';
        if (value > (INT_MAX - digit) / 10) // a long may have 32 bits only
            return false;
        value = value * 10 + digit;
    }
    number = negative ? -value : value;
    return true;
}
} // namespace

bool TfUpdate::LinkToHC()
{
    Window.SetPoorPortVisible(false);
    Window.SetPrompt(Msg::Trying);

    // Whatever an earlier operation left held is let go: this one finds its own port.
    Port.ReleaseDevice();

    std::vector<std::string> names;
    if (Window.IsChecked(TControl::cbAutoSelectCOMPort)) {
        for (int p = FirstScannedPort; p <= LastScannedPort; ++p)
            names.push_back("COM" + std::to_string(p));
    } else {
        const std::string text = Window.Text(TControl::cbPort);
        long number = 0;
        if (PortTextByName) {
            if (std::string name = PortNames::PortNameFromText(text); !name.empty())
                names.push_back(name);
        } else if (!text.empty() && text[0] == '/') { // a device path, e.g. /dev/serial/by-id/...
            names.push_back(text);
        } else if (PortNumberOf(text, number)) {
            names.push_back("COM" + std::to_string(number));
        }
    }

    bool linked = false;
    for (const std::string& name : names) {
        Port.Close();
        Port.DeviceName = name;
        Window.SetText(TControl::cbPort, name);
        Window.ProcessMessages();
        // Never the kernel's console: the identify would go to its screen or log, and
        // the raw line set-up would break its getty.
        if (!PortNames::DeviceMayExist(name) || PortNames::IsKernelConsole(name))
            continue;
        try {
            linked = TryPortForHC(name);
        } catch (...) {
            // Whatever one port does, the scan goes on with the next.
            Port.ReleaseDevice();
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

// One identify at the port's present rate: the 7-byte identity within its time
// limit, then silence. Bytes still waiting from earlier are discarded first.
bool TfUpdate::IdentifyAtThisRate()
{
    DiscardInput();
    SendCommand({'I'});
    if (!WaitResponse(IdentityLength, IdentifyTimeOutSecs))
        return false;
    if (Port.Read(Response.data(), IdentityLength) != IdentityLength)
        return false;
    // Silence after the identity, or this is not a HC talking.
    const auto quietUntil = Clock::After(IdentityQuietSecs);
    while (Port.InQueCount() == 0 && Clock::Now() < quietUntil)
        Window.WaitForEvents(&Port, Clock::MillisecondsUntil(quietUntil) + 1);
    return Port.InQueCount() == 0;
}

void TfUpdate::DiscardInput()
{
    uint8_t scratch[64];
    for (int32_t waiting = Port.InQueCount(); waiting > 0; waiting = Port.InQueCount())
        if (Port.Read(scratch, std::min<int32_t>(waiting, sizeof scratch)) == 0)
            break;
}

bool TfUpdate::TryPortForHC(const std::string& portName)
{
    // Held from the first open to the end of the operation, the changes of rate
    // included: no other program gets the port in between. Let go if no HC answers.
    Port.HoldDevice();
    Port.BaudRate = LinkBaudRates[0];
    if (!Port.Open()) {
        Port.ReleaseDevice();
        return false;
    }
    bool earlierRateTried = false;
    for (int32_t rate : LinkBaudRates) {
        if (earlierRateTried) {
            Port.Close();
            Port.BaudRate = rate;
            Port.Open(); // empties the receive queue
        }
        // After an earlier rate's wait gave up, an identity may be that rate's answer
        // come late, from a HC not listening at this rate at all. It counts only when
        // the HC answers again, at this rate, in time.
        const bool answered = IdentifyAtThisRate() && (!earlierRateTried || IdentifyAtThisRate());
        earlierRateTried = true;
        if (!answered)
            continue;
        Window.SetText(TControl::cbPort, portName);
        Window.SetChecked(TControl::cbAutoSelectCOMPort, false);
        cbAutoSelectCOMPortClick();
        Window.SetEnabled(TControl::cbPort, false);
        Port.Close(); // the pass ends; the device stays held
        return true;
    }
    Port.ReleaseDevice();
    return false;
}
