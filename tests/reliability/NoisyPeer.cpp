#include "NoisyPeer.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <random>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace {
constexpr int BurstEveryMs = 2; // far more often than the link's 20 ms of silence
constexpr size_t BurstBytes = 16;
} // namespace

NoisyPeer::NoisyPeer(const std::string& linkPath) : FLink(linkPath)
{
    FMaster = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (FMaster < 0 || grantpt(FMaster) != 0 || unlockpt(FMaster) != 0)
        throw std::runtime_error("no pseudo-terminal");
    const std::string slave = ptsname(FMaster);
    FHold = open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (FHold < 0 || symlink(slave.c_str(), FLink.c_str()) != 0)
        throw std::runtime_error("cannot publish " + slave + " at " + FLink);
    // Raw from the start: a new terminal echoes, and its echo of our own noise would
    // read as bytes the loader sent.
    termios settings{};
    tcgetattr(FHold, &settings);
    cfmakeraw(&settings);
    tcsetattr(FHold, TCSANOW, &settings);
    FThread = std::thread([this] { Run(); });
}

NoisyPeer::~NoisyPeer()
{
    FStop = true;
    FThread.join();
    unlink(FLink.c_str());
    close(FHold);
    close(FMaster);
}

std::vector<uint8_t> NoisyPeer::Received() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FReceived;
}

void NoisyPeer::Run()
{
    std::minstd_rand random(12345);
    uint8_t burst[BurstBytes];
    uint8_t in[256];
    while (!FStop) {
        for (uint8_t& byte : burst)
            byte = static_cast<uint8_t>(random());
        // A full queue (nobody reading) just drops the burst.
        (void)!write(FMaster, burst, sizeof burst);
        pollfd watched{FMaster, POLLIN, 0};
        if (poll(&watched, 1, BurstEveryMs) > 0 && (watched.revents & POLLIN)) {
            const ssize_t got = read(FMaster, in, sizeof in);
            if (got > 0) {
                std::lock_guard<std::mutex> lock(FLock);
                FReceived.insert(FReceived.end(), in, in + got);
            }
        }
    }
}
