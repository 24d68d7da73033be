// The serial ports of a Linux machine, from sysfs: /sys/class/tty/<name> has a
// "device" link for every tty with hardware behind it; virtual consoles and
// pseudo-terminals have none.
#include "link/PortList.h"
#include "link/PortNames.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace quorvel {

namespace {
namespace fs = std::filesystem;

// A file that is missing or cannot be read gives an empty string, not an error, so callers take an
// absent sysfs attribute and an empty one alike.
std::string firstLine(const fs::path& file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    // getline has already dropped the line feed; this takes off carriage returns and blanks left
    // before it.
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    return line;
}

bool startsWith(const std::string& text, const char* start) { return text.rfind(start, 0) == 0; }

// The USB device (the folder with idVendor) above a tty's device, or an empty path.
fs::path usbDeviceOf(const fs::path& ttyDevice)
{
    // The "device" entry is a link, so it is resolved first: climbing by parent_path must follow
    // the real device tree, not the class folder that holds the link.
    std::error_code error;
    fs::path at = fs::canonical(ttyDevice, error);
    if (error)
        return {};
    // The climb starts at the tty's own device and stops at the nearest folder with both ids, so
    // an adapter behind a hub is described, not the hub. It ends after eight levels or at the
    // root, which has no relative path.
    for (int up = 0; up < 8 && at.has_relative_path(); ++up, at = at.parent_path())
        if (fs::exists(at / "idVendor", error) && fs::exists(at / "idProduct", error))
            return at;
    return {};
}

std::string describe(const std::string& name, const fs::path& ttyDir)
{
    if (const fs::path usb = usbDeviceOf(ttyDir / "device"); !usb.empty()) {
        std::string text = "USB " + firstLine(usb / "idVendor") + ":" + firstLine(usb / "idProduct");
        // Either text may be absent from an adapter; it is then skipped without leaving a double
        // blank.
        for (const char* field : {"manufacturer", "product"})
            if (std::string value = firstLine(usb / field); !value.empty())
                text += " " + value;
        if (std::string serial = firstLine(usb / "serial"); !serial.empty())
            text += ", serial " + serial;
        return text;
    }
    std::error_code error;
    // If the link does not resolve, the path is empty and the name alone decides between Bluetooth
    // and UART.
    const std::string devicePath = fs::canonical(ttyDir / "device", error).string();
    if (startsWith(name, "rfcomm") || devicePath.find("/bluetooth/") != std::string::npos)
        return "Bluetooth";
    return "on-board UART";
}

bool isSerial(const std::string& name, const fs::path& ttyDir)
{
    std::error_code error;
    // An rfcomm tty passes even without a "device" link; for other names the link is what tells
    // hardware from virtual terminals.
    if (!fs::exists(ttyDir / "device", error) && !startsWith(name, "rfcomm"))
        return false;
    // A ttyS node exists for every possible 8250 port, fitted or not.
    return !PortNames::isEmptyUartSlot(name);
}

std::string byId(const fs::path& node)
{
    std::error_code error;
    const fs::path target = fs::canonical(node, error);
    if (error)
        return {};
    const fs::path byId = fs::path(PortNames::devFolder()) / "serial" / "by-id";
    for (fs::directory_iterator it(byId, error), end; !error && it != end; it.increment(error)) {
        // A separate error code for each link: a dangling one is passed over, while a failure in
        // `error` would end the loop.
        std::error_code linkError;
        if (fs::canonical(it->path(), linkError) == target && !linkError)
            return it->path().string();
    }
    return {};
}

// 1000 lies above every COM number, so unnamed ports sort last. Names here are empty or "COM" and
// digits, as stoi needs: it throws on text without a number.
int comNumber(const std::string& comName) { return comName.empty() ? 1000 : std::stoi(comName.substr(3)); }
} // namespace

std::vector<ListedPort> listSerialPorts()
{
    std::vector<ListedPort> ports;
    std::error_code error;
    // With the error code forms, an unreadable or missing folder ends the loop instead of
    // throwing, and the simulator is still looked for.
    for (fs::directory_iterator it(PortNames::sysTtyFolder(), error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        const fs::path node = fs::path(PortNames::devFolder()) / name;
        std::error_code nodeError;
        if (!isSerial(name, it->path()) || !fs::exists(node, nodeError))
            continue;
        ListedPort port;
        port.comName = PortNames::comNameFor(name);
        port.device = node.string();
        port.description = describe(name, it->path());
        // The loader never opens the port the kernel writes its console to.
        if (PortNames::isKernelConsole(port.device))
            port.description += ", the system's console (the loader does not use it)";
        port.byId = byId(node);
        port.holders = PortHolders::find(port.device);
        ports.push_back(std::move(port));
    }
    // The simulated hand control is a link to a pseudo-terminal, not in sysfs.
    const std::string simulator = PortNames::simulatorPath();
    // exists follows links, so a simulator link whose pseudo-terminal is gone is not listed.
    if (fs::exists(simulator, error)) {
        ListedPort port;
        port.comName = "COM255";
        port.device = simulator;
        port.description = "simulated hand control (quorvel-hcsim)";
        port.holders = PortHolders::find(simulator);
        ports.push_back(std::move(port));
    }
    std::sort(ports.begin(), ports.end(), [](const ListedPort& a, const ListedPort& b) {
        const int na = comNumber(a.comName), nb = comNumber(b.comName);
        // Unnamed ports tie at 1000 and are ordered by path as text, so ttyUSB100 comes before
        // ttyUSB32.
        return na != nb ? na < nb : a.device < b.device;
    });
    return ports;
}

} // namespace quorvel
