// A pseudo-terminal whose far end nobody answers: the loader's port opens on it like
// on a serial line, and a wait on it can only end by its time limit.
#pragma once
#include <cstdint>
#include <string>

class QuietPty {
public:
    QuietPty() = default;
    ~QuietPty();
    QuietPty(const QuietPty&) = delete;
    QuietPty& operator=(const QuietPty&) = delete;

    bool open(std::string& error);
    const std::string& slavePath() const { return m_slave; }
    // Sends bytes towards the loader (a partial reply that is never completed).
    bool send(const uint8_t* bytes, size_t count);

private:
    int m_master = -1;
    int m_slaveHold = -1; // held open so that the loader's close never hangs the line up
    std::string m_slave;
};

// CPU time (user + system) of this process so far, in seconds.
double processCpuSecs();
