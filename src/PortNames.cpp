#include "PortNames.h"

#include <cstdlib>
#include <fstream>
#include <string>

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

namespace PortNames {
namespace {

std::string DevRoot = "/dev";
std::string SysTtyRoot = "/sys/class/tty";
std::string SimulatorOverride;

#ifndef _WIN32 // Windows names its COM ports itself
struct TPortRange {
    int firstCom;
    const char* device; // the kernel's name, numbered from 0
};
// COM number ranges of 32 each; see PortNames.h.
constexpr TPortRange Ranges[] = {
    {1, "ttyUSB"}, {33, "ttyACM"}, {65, "ttyS"}, {97, "ttyAMA"}, {129, "rfcomm"},
};
constexpr int PortsPerRange = 32;
constexpr int SimulatorCom = 255;

// The number n of a name "COMn" (n without leading zeros, 1..255), or 0.
int ComNumber(const std::string& name)
{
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

// The kernel name ("ttyS4") of a COM number, or "" when the table has none.
std::string KernelName(int com)
{
    for (const auto& r : Ranges)
        if (com >= r.firstCom && com < r.firstCom + PortsPerRange)
            return r.device + std::to_string(com - r.firstCom);
    return {};
}
#endif
} // namespace

std::string SimulatorPath()
{
    if (!SimulatorOverride.empty())
        return SimulatorOverride;
#ifdef _WIN32
    return {};
#else
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/')
        return std::string(runtime) + "/quorvel-hc";
    const passwd* pw = getpwuid(getuid());
    return std::string("/tmp/quorvel-hc-") + (pw && pw->pw_name ? pw->pw_name : std::to_string(getuid()));
#endif
}

std::string DevicePath(const std::string& portName)
{
#ifdef _WIN32
    return portName;
#else
    if (!portName.empty() && portName[0] == '/')
        return portName;
    int com = ComNumber(portName);
    if (com == SimulatorCom)
        return SimulatorPath();
    std::string kernel = KernelName(com);
    return kernel.empty() ? std::string() : DevRoot + "/" + kernel;
#endif
}

bool DeviceMayExist(const std::string& portName)
{
#ifdef _WIN32
    (void)portName;
    return true;
#else
    std::string kernel = KernelName(ComNumber(portName));
    if (kernel.rfind("ttyS", 0) != 0)
        return true;
    // The kernel makes ttyS0..ttyS31 whether or not a UART is fitted; its type 0
    // means none is. Opening such a node pulses DTR on nothing and wastes 2 s.
    std::ifstream type(SysTtyRoot + "/" + kernel + "/type");
    int value = -1;
    if (type >> value)
        return value != 0;
    return true;
#endif
}

std::string DevFolder() { return DevRoot; }
std::string SysTtyFolder() { return SysTtyRoot; }

std::string ComNameFor(const std::string& kernelName)
{
#ifndef _WIN32
    for (const auto& r : Ranges) {
        const std::string prefix = r.device;
        if (kernelName.size() <= prefix.size() || kernelName.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string digits = kernelName.substr(prefix.size());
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

void SetRootsForTests(const std::string& devRoot, const std::string& sysTtyRoot)
{
    DevRoot = devRoot.empty() ? "/dev" : devRoot;
    SysTtyRoot = sysTtyRoot.empty() ? "/sys/class/tty" : sysTtyRoot;
    SimulatorOverride = devRoot.empty() ? std::string() : devRoot + "/quorvel-hc";
}

} // namespace PortNames
