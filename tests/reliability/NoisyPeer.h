// A device that is no hand control: a pseudo-terminal whose far end sends random
// bytes without pause, whatever the line's rate, and keeps what the loader sent.
// A GPS, a modem or a console at another speed looks like this to the scan.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class NoisyPeer {
public:
    // Publishes the slave at `linkPath` and starts talking.
    explicit NoisyPeer(const std::string& linkPath);
    ~NoisyPeer();
    NoisyPeer(const NoisyPeer&) = delete;
    NoisyPeer& operator=(const NoisyPeer&) = delete;

    // Every byte the loader wrote so far.
    std::vector<uint8_t> received() const;

private:
    void runCommand();

    int m_master = -1;
    int m_hold = -1; // the slave, kept open so the loader's closes never hang it up
    std::string m_link;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_lock;
    std::vector<uint8_t> m_received;
    std::thread m_thread;
};
