// The benchmark's output: one table of the update cases, then the figures that stand
// alone (memory by image size, the window's start, the cost of an idle wait). Every
// figure is printed beside its target and marked; nothing here decides a pass or fail.
#pragma once
#include "BenchCase.h"

#include <string>

namespace Targets {
constexpr double MaxRatio = 1.02;    // wall time against the protocol's lower bound
constexpr double MaxCpuShare = 0.01; // of the wall time of the update
constexpr double MaxCliPeakMb = 10;
constexpr double MaxWindowPeakMb = 80;
constexpr double MaxReadySecs = 0.300;
constexpr double MaxIdleWaitShare = 0.05; // of one core
} // namespace Targets

void printTableHead();
void printTableRow(const std::string& imageName, FrontEnd front, int latencyMs, const CaseResult& result);
void printTableFoot();

// "ok" or "MISS" beside a figure.
const char* mark(bool met);
double megabytes(long kilobytes);
