// From the names the user sees ("COM3") to the operating system's devices.
//
// On POSIX the COM numbers map to devices by one fixed table, so that the scan of
// COM1..COM255 reaches every kind of serial port a Linux or macOS machine has:
//   COM1   - COM32   /dev/ttyUSB0  - 31   USB adapters, the usual case
//   COM33  - COM64   /dev/ttyACM0  - 31   USB CDC devices
//   COM65  - COM96   /dev/ttyS0    - 31   on-board UARTs
//   COM97  - COM128  /dev/ttyAMA0  - 31   the Raspberry Pi's UARTs
//   COM129 - COM160  /dev/rfcomm0  - 31   Bluetooth serial
//   COM255           the simulated hand control of this project (per-user path),
//                    scanned last so that real devices are found first
// Any other number names no device. A name that is an absolute path, or holds a '/'
// (then taken relative to the current folder), is the device; so is a kernel name of
// the table ("ttyUSB0", "ttyACM1", "ttyS0", "ttyAMA0", "rfcomm0"), taken under /dev.
// On Windows "COMn" is the device itself.
#pragma once
#include <string>

namespace quorvel {

namespace PortNames {

// The device for a port name, or an empty string when the name names none.
std::string devicePath(const std::string& portName);

// The port a text typed by the user names, as the loader's port name: "COM5" for
// "COM5", "com5" or "Com5", the text itself for a device path or a kernel name of the
// table; "" when it names no port (then nothing must be opened). The number of a COM
// name runs from 1 to 255, without leading zeros.
std::string portNameFromText(const std::string& text);

// True for the port the kernel writes its console to (/sys/class/tty/console/active):
// the loader never opens it, so that it neither sends to the console nor changes
// its settings.
bool isKernelConsole(const std::string& portName);

// False for a port whose hardware the kernel reports absent (a /dev/ttyS node with
// no UART behind it): the scan must not open it, because opening pulses DTR.
bool deviceMayExist(const std::string& portName);

// True for a tty the kernel made for an 8250 port with no UART fitted: it makes
// ttyS0..ttyS31 whether or not a UART is there, and the port's type in sysfs
// (<sysTtyFolder>/ttySn/type) is 0 when none is. `kernelName` is the tty's name,
// "ttyS1"; any other name, or a type that cannot be read, is not such a slot. The
// scan skips these ports and the listing leaves them out. Always false on Windows.
bool isEmptyUartSlot(const std::string& kernelName);

// Where the simulated hand control publishes itself by default:
// $XDG_RUNTIME_DIR/quorvel-hc, or /tmp/quorvel-hc-<user> without that variable.
std::string simulatorPath();

// The folders the table maps into: "/dev" and "/sys/class/tty", or a test's own.
std::string devFolder();
std::string sysTtyFolder();
// The COM name the table gives a kernel device name ("ttyUSB3" -> "COM4"); empty when
// it gives none (and always on Windows, where the system names its ports).
std::string comNameFor(const std::string& kernelName);

// Tests point the table into a folder of their own: COMn then maps to
// <devRoot>/ttyUSB0 and so on, COM255 to <devRoot>/quorvel-hc, and the UART presence
// check reads <sysTtyRoot>/ttySN/type and the console check
// <sysTtyRoot>/console/active. Empty strings restore the real table.
void setRootsForTests(const std::string& devRoot, const std::string& sysTtyRoot);

} // namespace PortNames

} // namespace quorvel
