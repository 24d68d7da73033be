#include "PortHint.h"

#include "ComPort.h"
#include "PortHolders.h"
#include "PortNames.h"

#include <cstdio>

namespace {
// "/dev/ttyUSB0 is also open in ModemManager (pid 812)", when someone is.
void PrintHolders(const std::string& device, const PortHolders::TFindings& findings, const char* why)
{
    if (!findings.holders.empty())
        std::fprintf(stderr, "Hint: %s%s.\n", PortHolders::Describe(device, findings).c_str(), why);
}

void PrintInUse(const std::string& device)
{
    const PortHolders::TFindings findings = PortHolders::Find(device);
    if (findings.looked && !findings.lockedByAnyone) {
        // The exclusive flag outlives the program that set it while the device stays
        // open elsewhere (a pseudo-terminal's other end): a copy of this tool killed
        // outright leaves it behind, and nobody is using the port.
        std::fprintf(stderr, "Hint: %s is marked for exclusive use, but no program holds its lock: a loader "
                             "stopped by force leaves that mark behind. Unplug the adapter (or restart the "
                             "program at the port's other end) and try again.\n", device.c_str());
    } else {
        std::fprintf(stderr, "Hint: %s is in use by another program; close it and try again.\n", device.c_str());
    }
    PrintHolders(device, findings, "");
}
} // namespace

void PrintLinkHint(const std::string& port)
{
    const std::string device = PortNames::DevicePath(port);
    if (PortNames::IsKernelConsole(port)) {
        std::fprintf(stderr, "Hint: %s is the system's console; the loader does not use it.\n", device.c_str());
        return;
    }
    if (!PortNames::DeviceMayExist(port)) {
        std::fprintf(stderr, "Hint: the kernel reports no serial port hardware behind %s.\n", device.c_str());
        return;
    }
    switch (HCPort.LastOpenError()) {
    case TCOMPort::TOpenError::None: {
        // The port opened and nothing answered.
        std::fprintf(stderr, "Hint: %s opened, but no hand control answered. An interrupted update leaves "
                             "the hand control waiting in the middle of a command: cycle its power and run "
                             "the update again to finish it.\n", device.c_str());
        PrintHolders(device, PortHolders::Find(device), "; it may be taking the hand control's answers");
        break;
    }
    case TCOMPort::TOpenError::AccessDenied:
        std::fprintf(stderr, "Hint: no permission to open %s; add yourself to the 'dialout' group "
                             "(sudo usermod -aG dialout $USER) and log in again.\n", device.c_str());
        break;
    case TCOMPort::TOpenError::InUse:
        PrintInUse(device);
        break;
    case TCOMPort::TOpenError::NotSerial:
        std::fprintf(stderr, "Hint: %s is not a serial port.\n", device.c_str());
        break;
    case TCOMPort::TOpenError::NotFound:
        if (device.empty())
            std::fprintf(stderr, "Hint: %s names no port; use COM1..COM255, a device path or a kernel name "
                                 "such as ttyUSB0.\n", port.c_str());
        else
            std::fprintf(stderr, "Hint: %s does not exist; is the adapter plugged in?\n", device.c_str());
        break;
    default:
        break;
    }
}

void PrintReopenHint(const std::string& port)
{
    const std::string device = PortNames::DevicePath(port);
    switch (HCPort.LastOpenError()) {
    case TCOMPort::TOpenError::None:
        break;
    case TCOMPort::TOpenError::InUse:
        std::fprintf(stderr, "Hint: the update could not open %s again: another program took it.\n", device.c_str());
        PrintHolders(device, PortHolders::Find(device), "");
        break;
    default:
        std::fprintf(stderr, "Hint: the update could not open %s again; is the adapter still plugged in?\n",
                     device.c_str());
        break;
    }
}
