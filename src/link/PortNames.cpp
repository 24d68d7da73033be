/*
 * Translates between COM names, kernel tty names and device paths, and reads sysfs to tell console
 * ports and empty UART slots apart. On POSIX one table serves both directions: a COM name is
 * parsed to a number and looked up as a kernel name, and comNameFor reverses that. devicePath puts
 * the device folder in front of the result, and isKernelConsole builds on it to compare names. The
 * folders and the simulator's path are shared state that setRootsForTests replaces, so paths
 * obtained before such a call still point into the old folders. On Windows names pass through
 * unchanged and the sysfs questions get fixed answers.
 */
#include "link/PortNames.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

namespace quorvel {

namespace PortNames {
namespace {

std::string DevRoot = "/dev";
std::string SysTtyRoot = "/sys/class/tty";
// Empty means no override: simulatorPath then works out the per-user path.
std::string SimulatorOverride;

#ifndef _WIN32 // Windows names its COM ports itself
// A device's COM number is firstCom plus its kernel number, so ttyACM1 is 33 + 1 = COM34.
struct PortRange {
    int firstCom;
    const char* device; // the kernel's name, numbered from 0
};
// COM number ranges of 32 each; see PortNames.h.
constexpr PortRange Ranges[] = {
    {1, "ttyUSB"}, {33, "ttyACM"}, {65, "ttyS"}, {97, "ttyAMA"}, {129, "rfcomm"},
};
// The last range ends at COM160, so 161 to 254 map to nothing and 255 is free for the simulator.
constexpr int PortsPerRange = 32;
constexpr int SimulatorCom = 255;

// The number n of a name "COMn" (n without leading zeros, 1..255), or 0.
int comNumber(const std::string& name)
{
    // Four to six characters leave one to three digits, so n stays below 1000 and cannot overflow.
    // Refusing a leading 0 rules out both "COM0" and "COM01".
    if (name.size() < 4 || name.size() > 6 || name.compare(0, 3, "COM") != 0 || name[3] == '0')
        return 0;
    int n = 0;
    for (size_t i = 3; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9')
            return 0;
        n = n * 10 + (name[i] - '0');
    }
    return n <= 255 ? n : 0;
}

// "ttyUSB3" and the like: a kernel name of the table, numbered 0..31 without
// leading zeros.
bool isTableKernelName(const std::string& name)
{
    for (const auto& r : Ranges) {
        const std::string prefix = r.device;
        if (name.size() <= prefix.size() || name.size() > prefix.size() + 2 ||
            name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string digits = name.substr(prefix.size());
        // Returning at once is right here, because no prefix of the table begins another: a name
        // that matched this one cannot match a later one.
        if (digits.size() == 2 && digits[0] == '0')
            return false;
        int n = 0;
        for (char c : digits) {
            if (c < '0' || c > '9')
                return false;
            n = n * 10 + (c - '0');
        }
        return n < PortsPerRange;
    }
    return false;
}

// The kernel name ("ttyS4") of a COM number, or "" when the table has none.
std::string kernelName(int com)
{
    // COM67 falls in the range from 65, and 67 - 65 gives "ttyS2". The 0 that comNumber returns
    // for a bad name is in no range and gives "".
    for (const auto& r : Ranges)
        if (com >= r.firstCom && com < r.firstCom + PortsPerRange)
            return r.device + std::to_string(com - r.firstCom);
    return {};
}
#endif
} // namespace

std::string simulatorPath()
{
    if (!SimulatorOverride.empty())
        return SimulatorOverride;
#ifdef _WIN32
    return {};
#else
    // A value that is empty or not an absolute path is ignored, and the /tmp name is used.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/')
        return std::string(runtime) + "/quorvel-hc";
    const passwd* pw = getpwuid(getuid());
    // A user without an entry in the password database gets the numeric user id in the name.
    return std::string("/tmp/quorvel-hc-") + (pw && pw->pw_name ? pw->pw_name : std::to_string(getuid()));
#endif
}

std::string portNameFromText(const std::string& text)
{
    if (text.size() >= 4 && text.size() <= 6 && std::toupper(static_cast<unsigned char>(text[0])) == 'C' &&
        std::toupper(static_cast<unsigned char>(text[1])) == 'O' &&
        std::toupper(static_cast<unsigned char>(text[2])) == 'M') {
        // Only the prefix is put in capitals: "com12" becomes "COM12".
        const std::string name = "COM" + text.substr(3);
        bool number = name[3] != '0';
        int n = 0;
        for (size_t i = 3; number && i < name.size(); ++i) {
            // The first character that is not a digit ends the loop; n is then meaningless, which
            // is why `number` is tested before it.
            number = name[i] >= '0' && name[i] <= '9';
            n = n * 10 + (name[i] - '0');
        }
        if (number && n >= 1 && n <= 255)
            return name;
    }
#ifdef _WIN32
    // A device path in the device namespace, "\\.\COM12".
    if (text.rfind("\\\\.\\", 0) == 0 && text.size() > 4)
        return text;
#else
    // Text that failed as a COM name also comes here: "COM300" has no slash and is no kernel name,
    // so it gives "". Kernel names must match in case.
    if (text.find('/') != std::string::npos || isTableKernelName(text))
        return text;
#endif
    return {};
}

bool isKernelConsole(const std::string& portName)
{
#ifdef _WIN32
    (void)portName;
    return false;
#else
    // The file holds one line of names parted by blanks. If it cannot be read, the line stays
    // empty and no port counts as the console.
    std::ifstream file(SysTtyRoot + "/console/active");
    std::string active;
    std::getline(file, active);
    if (active.empty())
        return false;
    // The kernel's names of this port: from the table, or the device's own name.
    std::vector<std::string> names;
    // "COM65" adds "ttyS0" here. A path or kernel name parses to 0 and adds nothing; its name
    // comes from the path below.
    if (const std::string kernel = kernelName(comNumber(portName)); !kernel.empty())
        names.push_back(kernel);
    const std::string path = devicePath(portName);
    if (!path.empty()) {
        names.push_back(path.substr(path.rfind('/') + 1));
        // Following links catches a console port given by another name, such as a by-id link.
        // realpath allocates the result, so it is freed here, and returns null for a path that
        // does not exist.
        if (char* real = realpath(path.c_str(), nullptr)) {
            const std::string resolved = real;
            std::free(real);
            if (resolved.rfind("/dev/", 0) == 0)
                names.push_back(resolved.substr(5));
        }
    }
    // Whole words are compared, so ttyS1 is not taken for ttyS10.
    std::istringstream words(active);
    for (std::string word; words >> word;)
        for (const std::string& name : names)
            if (name == word)
                return true;
    return false;
#endif
}

std::string devicePath(const std::string& portName)
{
#ifdef _WIN32
    return portName;
#else
    // A slash settles it first: such a name is used as it stands, without the device folder.
    if (portName.find('/') != std::string::npos)
        return portName;
    if (isTableKernelName(portName))
        return DevRoot + "/" + portName;
    int com = comNumber(portName);
    // 255 is in no range of the table, so it must be caught before the lookup, which would give
    // "".
    if (com == SimulatorCom)
        return simulatorPath();
    std::string kernel = kernelName(com);
    return kernel.empty() ? std::string() : DevRoot + "/" + kernel;
#endif
}

bool deviceMayExist(const std::string& portName)
{
#ifdef _WIN32
    (void)portName;
    return true;
#else
    // Opening a ttyS node with no UART behind it pulses DTR on nothing and wastes 2 s.
    return !isEmptyUartSlot(kernelName(comNumber(portName)));
#endif
}

bool isEmptyUartSlot(const std::string& kernelName)
{
#ifdef _WIN32
    (void)kernelName;
    return false;
#else
    // The 8250 driver registers every port it may drive; serial_core's type 0
    // (PORT_UNKNOWN) is the one it gives a port where it found no UART.
    if (kernelName.rfind("ttyS", 0) != 0)
        return false;
    std::ifstream type(SysTtyRoot + "/" + kernelName + "/type");
    // A failed parse stores 0 in `value`, so the stream's state is tested as well: without that,
    // unreadable text would pass for an empty slot.
    int value = -1;
    return (type >> value) && value == 0;
#endif
}

std::string devFolder() { return DevRoot; }
std::string sysTtyFolder() { return SysTtyRoot; }

std::string comNameFor(const std::string& kernelName)
{
#ifndef _WIN32
    for (const auto& r : Ranges) {
        const std::string prefix = r.device;
        if (kernelName.size() <= prefix.size() || kernelName.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string digits = kernelName.substr(prefix.size());
        // At most two digits keeps stoi within range, and the digit check keeps it from throwing.
        // Other drivers' names that share a prefix drop out here: "ttySC0" leaves "C0" after
        // "ttyS".
        if (digits.size() > 2 || (digits.size() == 2 && digits[0] == '0') ||
            digits.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const int index = std::stoi(digits);
        if (index < PortsPerRange)
            return "COM" + std::to_string(r.firstCom + index);
    }
#else
    (void)kernelName;
#endif
    return {};
}

void setRootsForTests(const std::string& devRoot, const std::string& sysTtyRoot)
{
    DevRoot = devRoot.empty() ? "/dev" : devRoot;
    SysTtyRoot = sysTtyRoot.empty() ? "/sys/class/tty" : sysTtyRoot;
    // The simulator's path follows devRoot alone; giving only sysTtyRoot leaves it at the per-user
    // default.
    SimulatorOverride = devRoot.empty() ? std::string() : devRoot + "/quorvel-hc";
}

} // namespace PortNames

} // namespace quorvel
