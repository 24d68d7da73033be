#include "PortHint.h"

#include "ComPort.h"
#include "ErrorLines.h"
#include "PortHolders.h"
#include "PortNames.h"

using ErrorLines::PrintHint;

namespace {
// "/dev/ttyUSB0 is also open in ModemManager (pid 812)", when someone is.
void PrintHolders(const std::string& device, const PortHolders::TFindings& findings, const char* why)
{
    if (!findings.holders.empty())
        PrintHint(PortHolders::Describe(device, findings) + why + ".");
}

void PrintInUse(const std::string& device)
{
    const PortHolders::TFindings findings = PortHolders::Find(device);
    if (findings.looked && !findings.lockedByAnyone) {
        // The exclusive flag outlives the program that set it while the device stays
        // open elsewhere (a pseudo-terminal's other end): a copy of this tool killed
        // outright leaves it behind, and nobody is using the port.
        PrintHint(device + " is marked for exclusive use, but no program holds its lock: a loader stopped by "
                           "force leaves that mark behind. Unplug the adapter (or restart the program at the "
                           "port's other end) and try again.");
    } else {
        PrintHint(device + " is in use by another program; close it and try again.");
    }
    PrintHolders(device, findings, "");
}
} // namespace

void PrintLinkHint(const std::string& port)
{
    const std::string device = PortNames::DevicePath(port);
    if (PortNames::IsKernelConsole(port)) {
        PrintHint(device + " is the system's console; the loader does not use it.");
        return;
    }
    if (!PortNames::DeviceMayExist(port)) {
        PrintHint("the kernel reports no serial port hardware behind " + device + ".");
        return;
    }
    switch (HCPort.LastOpenError()) {
    case TCOMPort::TOpenError::None:
        // The port opened and nothing answered.
        PrintHint(device + " opened, but no hand control answered. An interrupted update leaves the hand "
                           "control waiting in the middle of a command: cycle its power and run the update "
                           "again to finish it.");
        PrintHolders(device, PortHolders::Find(device), "; it may be taking the hand control's answers");
        break;
    case TCOMPort::TOpenError::AccessDenied:
        PrintHint("no permission to open " + device + "; add yourself to the 'dialout' group (sudo usermod -aG "
                  "dialout $USER) and log in again.");
        break;
    case TCOMPort::TOpenError::InUse:
        PrintInUse(device);
        break;
    case TCOMPort::TOpenError::NotSerial:
        PrintHint(device + " is not a serial port.");
        break;
    case TCOMPort::TOpenError::NotFound:
        if (device.empty())
            PrintHint(port + " names no port; use COM1..COM255, a device path or a kernel name such as ttyUSB0.");
        else
            PrintHint(device + " does not exist; is the adapter plugged in?");
        break;
    default:
        break;
    }
}

void PrintScanHint(const std::vector<std::string>& busy)
{
    for (const std::string& port : busy)
        PrintInUse(PortNames::DevicePath(port));
}

void PrintUpdateFailureHint(const std::string& port)
{
    const std::string device = PortNames::DevicePath(port);
    switch (HCPort.LastOpenError()) {
    case TCOMPort::TOpenError::None:
        // Root gets past the exclusive flag: a program that opened the device meanwhile
        // reads what the HC sends.
        PrintHolders(device, PortHolders::Find(device), "; it may have taken the hand control's answers");
        break;
    case TCOMPort::TOpenError::InUse:
        PrintHint("the update could not open " + device + " again: another program took it.");
        PrintHolders(device, PortHolders::Find(device), "");
        break;
    default:
        PrintHint("the update could not open " + device + " again; is the adapter still plugged in?");
        break;
    }
}
