// One simulated hand control for one benchmark case: started with the case's line and
// device times, stopped after the loader is done, and read back (its summary, its
// record of the exchange and its flash).
#pragma once
#include "ChildProcess.h"

#include <cstdint>
#include <string>
#include <vector>

// The simulator sleeps until each byte is due. Linux lets a sleep end up to its
// timer slack (50 us by default) late, and a late reply would count against the
// loader; a real HC's UART is not late. So the simulator runs with 1 ns of slack.
constexpr long SimTimerSlackNs = 1;

struct SimSettings {
    std::string hardware = "3.02";
    std::string database = "2.07";
    int baud = 115200;
    int eraseMs = 20;  // per sector
    int chunkMs = 1;   // per 128-byte chunk programmed
    int latencyMs = 0; // held on every reply, as an adapter's latency timer does
};

// What the simulator counted, from its summary and its record.
struct SimTotals {
    uint64_t bytesToHC = 0;
    uint64_t bytesFromHC = 0;
    uint64_t deviceMs = 0;  // erase and programming time the HC spent
    uint64_t latencyMs = 0; // latency added over all replies
    uint64_t opens = 0;
    uint64_t passes = 0; // opens that began an erase or write pass
    uint64_t chunks = 0;
    uint64_t sectorsErased = 0;
    bool lineRate = false;
    int baud = 0;
};

class SimSession {
public:
    // `workDir` holds the link, the record, the summary and the flash dump.
    SimSession(std::string simPath, std::string workDir);

    bool start(const SimSettings& settings, std::string& error);
    // Stops the simulator and reads what it wrote on its way out.
    bool finish(SimTotals& totals, std::vector<uint8_t>& flash, std::string& error);

    const std::string& linkPath() const { return m_link; }

private:
    std::string m_sim;
    std::string m_link, m_record, m_summary, m_dump;
    BackgroundChild m_child;
};
