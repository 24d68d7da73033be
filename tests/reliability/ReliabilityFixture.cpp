#include "ReliabilityFixture.h"

#include <filesystem>
#include <fstream>

namespace Reliability {
int OpenDescriptors()
{
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

void WriteFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(file.good()) << "cannot write " << path;
}

std::vector<std::string> CommandsSeen(const SimHC& hc)
{
    std::vector<std::string> commands;
    for (const SimEvent& event : hc.Record())
        if (event.kind == "cmd")
            commands.push_back(event.text);
    return commands;
}
} // namespace Reliability

void ReliabilityTest::ExpectReleased(int descriptorsBefore) const
{
    EXPECT_FALSE(port.Enabled()) << "the port was left open";
    EXPECT_EQ(Reliability::OpenDescriptors(), descriptorsBefore) << "a descriptor was left open";
    EXPECT_FALSE(updater.Busy());
}
