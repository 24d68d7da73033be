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

NoisyPeer::NoisyPeer(const std::string& linkPath) : m_link(linkPath)
{
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0)
        throw std::runtime_error("no pseudo-terminal");
    const std::string slave = ptsname(m_master);
    m_hold = open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_hold < 0 || symlink(slave.c_str(), m_link.c_str()) != 0)
        throw std::runtime_error("cannot publish " + slave + " at " + m_link);
    // Raw from the start: a new terminal echoes, and its echo of our own noise would
    // read as bytes the loader sent.
    termios settings{};
    tcgetattr(m_hold, &settings);
    cfmakeraw(&settings);
    tcsetattr(m_hold, TCSANOW, &settings);
    m_thread = std::thread([this] { runCommand(); });
}

NoisyPeer::~NoisyPeer()
{
    m_stop = true;
    m_thread.join();
    unlink(m_link.c_str());
    close(m_hold);
    close(m_master);
}

std::vector<uint8_t> NoisyPeer::received() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_received;
}

void NoisyPeer::runCommand()
{
    std::minstd_rand random(12345);
    uint8_t burst[BurstBytes];
    uint8_t in[256];
    while (!m_stop) {
        for (uint8_t& byte : burst)
            byte = static_cast<uint8_t>(random());
        // A full queue (nobody reading) just drops the burst.
        (void)!write(m_master, burst, sizeof burst);
        pollfd watched{m_master, POLLIN, 0};
        if (poll(&watched, 1, BurstEveryMs) > 0 && (watched.revents & POLLIN)) {
            const ssize_t got = read(m_master, in, sizeof in);
            if (got > 0) {
                std::lock_guard<std::mutex> lock(m_lock);
                m_received.insert(m_received.end(), in, in + got);
            }
        }
    }
}
