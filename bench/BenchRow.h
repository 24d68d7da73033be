// The dealer's bench in the benchmark: N simulated hand controls, each on its own
// paced line, updated by one `quorvel-cli update IMAGE --all`, next to one alone. The
// tool scans, so it runs in a /dev of its own (a private mount namespace, with the
// simulators' links as ttyUSB0..N-1): it never sees the machine's own serial ports.
// Needs root, as the tests' own-/dev cases do.
#pragma once
#include "BenchCase.h"

struct BenchRowRun {
    std::string failure; // empty when every HC holds the image
    double wallSecs = 0;
    double cpuSecs = 0;
};

BenchRowRun runBenchRow(const BenchTools& tools, const ImageCase& image, const SimSettings& line, int hcs,
                        const std::string& workDir);
// "bench (--all), hw3 + database: 1 HC 24.1 s ... 4 HCs ..." beside the targets: the
// time for four within 1.1 x the time for one, the CPU no more than 4 x.
void printBenchRow(const std::string& imageName, const BenchRowRun& one, const BenchRowRun& four);
