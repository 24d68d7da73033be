// A pseudo-terminal whose far end nobody answers: the loader's port opens on it like
// on a serial line, and a wait on it can only end by its time limit.
#pragma once
#include <cstdint>
#include <string>

class TQuietPty {
public:
    TQuietPty() = default;
    ~TQuietPty();
    TQuietPty(const TQuietPty&) = delete;
    TQuietPty& operator=(const TQuietPty&) = delete;

    bool Open(std::string& error);
    const std::string& SlavePath() const { return FSlave; }
    // Sends bytes towards the loader (a partial reply that is never completed).
    bool Send(const uint8_t* bytes, size_t count);

private:
    int FMaster = -1;
    int FSlaveHold = -1; // held open so that the loader's close never hangs the line up
    std::string FSlave;
};

// CPU time (user + system) of this process so far, in seconds.
double ProcessCpuSecs();
