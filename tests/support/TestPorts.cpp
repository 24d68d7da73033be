#include "TestPorts.h"

#include "PortNames.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace {

struct TRange {
    int firstCom;
    const char* device;
};
constexpr TRange Ranges[] = {
    {1, "ttyUSB"}, {33, "ttyACM"}, {65, "ttyS"}, {97, "ttyAMA"}, {129, "rfcomm"},
};
constexpr int PortsPerRange = 32;

std::string DeviceName(int com)
{
    if (com == 255)
        return "quorvel-hc";
    for (const auto& range : Ranges)
        if (com >= range.firstCom && com < range.firstCom + PortsPerRange)
            return range.device + std::to_string(com - range.firstCom);
    return {};
}

} // namespace

TestPorts::TestPorts()
{
    std::filesystem::create_directory(FFolder / "sys");
    PortNames::SetRootsForTests(FFolder.Path(), FFolder / "sys");
}

TestPorts::~TestPorts() { PortNames::SetRootsForTests("", ""); }

std::string TestPorts::LinkFor(int com) const
{
    const std::string name = DeviceName(com);
    return name.empty() ? name : FFolder / name;
}

std::string TestPorts::LinkFor(const std::string& portName) const
{
    if (portName.size() < 4 || portName.compare(0, 3, "COM") != 0)
        return {};
    try {
        return LinkFor(std::stoi(portName.substr(3)));
    } catch (const std::exception&) {
        return {};
    }
}

void TestPorts::SetUartType(int com, int type) const
{
    const std::string name = DeviceName(com);
    if (name.rfind("ttyS", 0) != 0)
        throw std::invalid_argument("COM" + std::to_string(com) + " is no on-board UART");
    std::filesystem::create_directories(FFolder / ("sys/" + name));
    std::ofstream(FFolder / ("sys/" + name + "/type")) << type << "\n";
}

void TestPorts::SetConsole(const std::string& activeNames) const
{
    std::filesystem::create_directories(FFolder / "sys/console");
    std::ofstream(FFolder / "sys/console/active") << activeNames << "\n";
}
