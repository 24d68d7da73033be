#include "report/PortHint.h"

#include "link/SerialPort.h"
#include "report/ErrorLines.h"
#include "link/PortHolders.h"
#include "link/PortNames.h"

using namespace quorvel;

using ErrorLines::printHint;

namespace {
// "/dev/ttyUSB0 is also open in ModemManager (pid 812)", when someone is.
void printHolders(const std::string& device, const PortHolders::Findings& findings, const char* why)
{
    if (!findings.holders.empty())
        printHint(PortHolders::describe(device, findings) + why + ".");
}

void printInUse(const std::string& device)
{
    const PortHolders::Findings findings = PortHolders::find(device);
    if (findings.looked && !findings.lockedByAnyone) {
        // The exclusive flag outlives the program that set it while the device stays
        // open elsewhere (a pseudo-terminal's other end): a copy of this tool killed
        // outright leaves it behind, and nobody is using the port.
        printHint(device + " is marked for exclusive use, but no program holds its lock: a loader stopped by "
                           "force leaves that mark behind. Unplug the adapter (or restart the program at the "
                           "port's other end) and try again.");
    } else {
        printHint(device + " is in use by another program; close it and try again.");
    }
    printHolders(device, findings, "");
}
} // namespace

void printLinkHint(const std::string& port, SerialPort::OpenError openError)
{
    const std::string device = PortNames::devicePath(port);
    if (PortNames::isKernelConsole(port)) {
        printHint(device + " is the system's console; the loader does not use it.");
        return;
    }
    if (!PortNames::deviceMayExist(port)) {
        printHint("the kernel reports no serial port hardware behind " + device + ".");
        return;
    }
    switch (openError) {
    case SerialPort::OpenError::None:
        // The port opened and nothing answered.
        printHint(device + " opened, but no hand control answered. An interrupted update leaves the hand "
                           "control waiting in the middle of a command: cycle its power and run the update "
                           "again to finish it.");
        printHolders(device, PortHolders::find(device), "; it may be taking the hand control's answers");
        break;
    case SerialPort::OpenError::AccessDenied:
        printHint("no permission to open " + device +
                  "; add yourself to the 'dialout' group (sudo usermod -aG "
                  "dialout $USER) and log in again.");
        break;
    case SerialPort::OpenError::InUse:
        printInUse(device);
        break;
    case SerialPort::OpenError::NotSerial:
        printHint(device + " is not a serial port.");
        break;
    case SerialPort::OpenError::NotFound:
        if (device.empty())
            printHint(port + " names no port; use COM1..COM255, a device path or a kernel name such as ttyUSB0.");
        else
            printHint(device + " does not exist; is the adapter plugged in?");
        break;
    default:
        break;
    }
}

void printScanHint(const std::vector<std::string>& busy)
{
    for (const std::string& port : busy)
        printInUse(PortNames::devicePath(port));
}

void printUpdateFailureHint(const std::string& port, SerialPort::OpenError reopenError)
{
    const std::string device = PortNames::devicePath(port);
    switch (reopenError) {
    case SerialPort::OpenError::None:
        // Root gets past the exclusive flag: a program that opened the device meanwhile
        // reads what the HC sends.
        printHolders(device, PortHolders::find(device), "; it may have taken the hand control's answers");
        break;
    case SerialPort::OpenError::InUse:
        printHint("the update could not open " + device + " again: another program took it.");
        printHolders(device, PortHolders::find(device), "");
        break;
    default:
        printHint("the update could not open " + device + " again; is the adapter still plugged in?");
        break;
    }
}
