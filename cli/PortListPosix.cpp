// The serial ports of a Linux machine, from sysfs: /sys/class/tty/<name> has a
// "device" link for every tty with hardware behind it; virtual consoles and
// pseudo-terminals have none.
#include "PortList.h"
#include "PortNames.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {
namespace fs = std::filesystem;

// A file that is missing or cannot be read gives an empty string, so Describe can try optional
// attributes without checking for them first.
std::string FirstLine(const fs::path& file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    return line;
}

bool StartsWith(const std::string& text, const char* start) { return text.rfind(start, 0) == 0; }

// The USB device (the folder with idVendor) above a tty's device, or an empty path.
fs::path UsbDeviceOf(const fs::path& ttyDevice)
{
    std::error_code error;
    // The climb below works on the path's text. The "device" link therefore has to be resolved
    // first, or the parents would be those of the link under the tty folder and not those of the
    // hardware.
    fs::path at = fs::canonical(ttyDevice, error);
    if (error)
        return {};
    // At most eight folders are tested, the starting one included. For a link that resolves to
    // .../1-2/1-2:1.0/ttyUSB0 the third one tested, 1-2, holds both id files and is returned. A
    // failed test counts as "not here" and the climb goes on.
    for (int up = 0; up < 8 && at.has_relative_path(); ++up, at = at.parent_path())
        if (fs::exists(at / "idVendor", error) && fs::exists(at / "idProduct", error))
            return at;
    return {};
}

// The order of the tests decides the text: USB ids first, then Bluetooth, and "on-board UART" for
// whatever is left. A USB port with all its fields reads like "USB 1a2b:3c4d Maker Cable, serial
// 77"; empty fields leave no gap or stray comma.
std::string Describe(const std::string& name, const fs::path& ttyDir)
{
    if (const fs::path usb = UsbDeviceOf(ttyDir / "device"); !usb.empty()) {
        std::string text = "USB " + FirstLine(usb / "idVendor") + ":" + FirstLine(usb / "idProduct");
        for (const char* field : {"manufacturer", "product"})
            if (std::string value = FirstLine(usb / field); !value.empty())
                text += " " + value;
        if (std::string serial = FirstLine(usb / "serial"); !serial.empty())
            text += ", serial " + serial;
        return text;
    }
    std::error_code error;
    // When the link cannot be resolved the path is empty and the search in it finds nothing, so an
    // rfcomm port without a "device" link is recognised by its name alone.
    const std::string devicePath = fs::canonical(ttyDir / "device", error).string();
    if (StartsWith(name, "rfcomm") || devicePath.find("/bluetooth/") != std::string::npos)
        return "Bluetooth";
    return "on-board UART";
}

// A ttyS node exists for every possible 8250 port; type 0 means no UART is fitted.
bool NoUartBehind(const std::string& name, const fs::path& ttyDir)
{
    if (!StartsWith(name, "ttyS"))
        return false;
    std::ifstream type(ttyDir / "type");
    int value = -1;
    // The value counts only if a number was read. With no readable type the port stays in the
    // list.
    return (type >> value) && value == 0;
}

bool IsSerial(const std::string& name, const fs::path& ttyDir)
{
    std::error_code error;
    // An rfcomm tty is let through even without a "device" link; for other names the link is
    // required.
    if (!fs::exists(ttyDir / "device", error) && !StartsWith(name, "rfcomm"))
        return false;
    return !NoUartBehind(name, ttyDir);
}

// Both the node and the links in by-id are resolved before they are compared, so the match is on
// the real device and not on names. The first link that matches is returned, and the result is
// empty when the node does not resolve or the folder cannot be read.
std::string ById(const fs::path& node)
{
    std::error_code error;
    const fs::path target = fs::canonical(node, error);
    if (error)
        return {};
    const fs::path byId = fs::path(PortNames::DevFolder()) / "serial" / "by-id";
    // The error_code forms do not throw for a missing folder or a failed step; the error ends the
    // loop instead.
    for (fs::directory_iterator it(byId, error), end; !error && it != end; it.increment(error)) {
        std::error_code linkError;
        if (fs::canonical(it->path(), linkError) == target && !linkError)
            return it->path().string();
    }
    return {};
}

// Sorting by number puts COM2 before COM10, which text order would not. An unnamed port gets 1000,
// after COM255. A name that is not empty must have digits from its fourth character on, or stoi
// throws.
int ComNumber(const std::string& comName) { return comName.empty() ? 1000 : std::stoi(comName.substr(3)); }
} // namespace

std::vector<TSerialPort> ListSerialPorts()
{
    std::vector<TSerialPort> ports;
    std::error_code error;
    // A folder that cannot be read, or an error midway, ends the loop without an exception; ports
    // found so far are kept.
    for (fs::directory_iterator it(PortNames::SysTtyFolder(), error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        const fs::path node = fs::path(PortNames::DevFolder()) / name;
        std::error_code nodeError;
        // An entry in sysfs is not enough: without a node in the device folder there is nothing to
        // open.
        if (!IsSerial(name, it->path()) || !fs::exists(node, nodeError))
            continue;
        TSerialPort port;
        port.comName = PortNames::ComNameFor(name);
        port.device = node.string();
        port.description = Describe(name, it->path());
        // The loader never opens the port the kernel writes its console to.
        if (PortNames::IsKernelConsole(port.device))
            port.description += ", the system's console (the loader does not use it)";
        port.byId = ById(node);
        port.holders = PortHolders::Find(port.device);
        ports.push_back(std::move(port));
    }
    // The simulated hand control is a link to a pseudo-terminal, not in sysfs.
    const std::string simulator = PortNames::SimulatorPath();
    // exists() follows the link, so one left behind after its pseudo-terminal has gone is not
    // listed.
    if (fs::exists(simulator, error)) {
        TSerialPort port;
        port.comName = "COM255";
        port.device = simulator;
        port.description = "simulated hand control (quorvel-hcsim)";
        port.holders = PortHolders::Find(simulator);
        ports.push_back(std::move(port));
    }
    std::sort(ports.begin(), ports.end(), [](const TSerialPort& a, const TSerialPort& b) {
        const int na = ComNumber(a.comName), nb = ComNumber(b.comName);
        // Ports without a COM name tie at 1000 and are then ordered by device path, which keeps
        // the output independent of the folder's order.
        return na != nb ? na < nb : a.device < b.device;
    });
    return ports;
}
