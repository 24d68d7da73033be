// The scan row: how long the version command's auto-detect takes to find the HC with
// 0, 1, 8 and 32 silent serial ports (pseudo-terminals nobody answers on) ahead of it
// in the port table. Each count is run a few times; the median is shown.
#pragma once
#include <string>

struct ScanRowTools {
    std::string sim, cli;
};

// Prints the row; false when a run failed (it says which and why).
bool printScanRow(const ScanRowTools& tools, const std::string& work);
