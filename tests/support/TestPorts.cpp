/*
 * Redirects the port table to a temporary folder and fills in the small files a test wants found
 * there. PortNames holds the roots for the whole process, so two TestPorts must not be alive at
 * once: the first to go would reset the roots for both.
 */
#include "TestPorts.h"

#include "link/PortNames.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

using namespace quorvel;

namespace {

struct Range {
    int firstCom;
    const char* device;
};
constexpr Range Ranges[] = {
    {1, "ttyUSB"}, {33, "ttyACM"}, {65, "ttyS"}, {97, "ttyAMA"}, {129, "rfcomm"},
};
constexpr int PortsPerRange = 32;

// COM40 lies in the range starting at 33, so it is ttyACM7. Empty for a number outside the table.
std::string deviceName(int com)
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
    std::filesystem::create_directory(m_folder / "sys");
    PortNames::setRootsForTests(m_folder.path(), m_folder / "sys");
}

// Runs before m_folder is destroyed, so the table stops pointing there before the folder is
// deleted.
TestPorts::~TestPorts() { PortNames::setRootsForTests("", ""); }

std::string TestPorts::linkFor(int com) const
{
    const std::string name = deviceName(com);
    return name.empty() ? name : m_folder / name;
}

std::string TestPorts::linkFor(const std::string& portName) const
{
    if (portName.size() < 4 || portName.compare(0, 3, "COM") != 0)
        return {};
    try {
        // stoi throws when no number follows "COM" or it does not fit an int; either way the name
        // leads nowhere.
        return linkFor(std::stoi(portName.substr(3)));
    } catch (const std::exception&) {
        return {};
    }
}

void TestPorts::setUartType(int com, int type) const
{
    const std::string name = deviceName(com);
    // Also rejects numbers that name no device, whose name is empty.
    if (name.rfind("ttyS", 0) != 0)
        throw std::invalid_argument("COM" + std::to_string(com) + " is no on-board UART");
    std::filesystem::create_directories(m_folder / ("sys/" + name));
    std::ofstream(m_folder / ("sys/" + name + "/type")) << type << "\n";
}

void TestPorts::setConsole(const std::string& activeNames) const
{
    // ofstream creates files but not folders, so the folder must come first.
    std::filesystem::create_directories(m_folder / "sys/console");
    std::ofstream(m_folder / "sys/console/active") << activeNames << "\n";
}
