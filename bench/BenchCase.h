// One benchmark case: an image, the HC it goes into, the adapter's reply latency and
// the front end that runs the update; and what one run of it measured.
#pragma once
#include "ChildProcess.h"
#include "LowerBound.h"
#include "SimSession.h"

#include <string>
#include <vector>

enum class FrontEnd { Cli, Window };

struct ImageCase {
    std::string name; // as the table shows it
    std::string imagePath;
    std::string simHardware; // the HC's hardware version
    bool enforceDatabase;    // the "Enforce database update" box / --no-enforce-db
    uint64_t verifiedLimit;  // the flash must hold the image from 0x8000 up to here
};

struct CaseResult {
    bool ran = false;
    std::string failure; // why the run is not a good update; empty when it is
    double wallSecs = 0; // the update: CLI exec to exit; window click to return
    double processWallSecs = 0;
    double cpuSecs = 0;
    double updateCpuSecs = -1;       // window only: CPU from the click to the end shown
    double windowThreadCpuSecs = -1; // window only: the part of it on the window's thread
    long peakRssKb = 0;
    double readySecs = -1; // window only: exec to its first painted frame
    SimTotals totals;
    LowerBound bound;
};

// Where the programs are, and the spawner that runs the measured ones.
struct BenchTools {
    std::string sim, cli, window, floor;
    Spawner* spawner = nullptr;
};

// The bare client's exchange beside its own bound (it makes no passes and no pauses).
struct FloorResult {
    std::string failure;
    double exchangeSecs = 0;
    LowerBound bound;
    uint64_t chunks = 0;
};

FloorResult runFloor(const BenchTools& tools, const SimSettings& line, int chunks, const std::string& workDir);

CaseResult runCase(const BenchTools& tools, const ImageCase& image, const SimSettings& line, FrontEnd front,
                   const std::string& workDir);
