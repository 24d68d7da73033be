/*
 * Measures what an operation did from outside the loader: open descriptors from /proc/self/fd,
 * commands from the simulator's record. A test takes the descriptor count before the operation and
 * hands it to expectReleased afterwards.
 */
#include "ReliabilityFixture.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

namespace Reliability {
int openDescriptors()
{
    int n = 0;
    // The iterator's own descriptor is counted too, in every call alike, so only the difference
    // between two counts means anything.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

void writeWholeFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed ASSERT returns from this helper only; the calling test runs on.
    ASSERT_TRUE(file.good()) << "cannot write " << path;
}

std::vector<std::string> commandsSeen(const SimHC& hc)
{
    std::vector<std::string> commands;
    for (const SimEvent& event : hc.record())
        if (event.kind == "cmd")
            commands.push_back(event.text);
    return commands;
}

size_t countCommands(const SimHC& hc, char kind)
{
    size_t n = 0;
    for (const SimEvent& event : hc.record())
        n += event.kind == "cmd" && !event.text.empty() && event.text[0] == kind;
    return n;
}

std::function<void(pid_t)> signalMidUpdate(const SimHC& hc, std::vector<int> signals)
{
    // The simulator is held by reference and must outlive the returned function; the signals are
    // copied.
    return [&hc, signals](pid_t pid) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // After 20 s the signals go out even if fewer than 20 headers were seen.
        while (countCommands(hc, 'P') < 20 && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        for (int signalNumber : signals) {
            kill(pid, signalNumber);
            // Equal signals still pending merge into one, so the child gets time to take each.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
}
} // namespace Reliability

void ReliabilityTest::expectReleased(int descriptorsBefore) const
{
    EXPECT_FALSE(port.isOpen()) << "the port was left open";
    EXPECT_EQ(Reliability::openDescriptors(), descriptorsBefore) << "a descriptor was left open";
    EXPECT_FALSE(updater.busy());
}
