// The figures printed after the table: the bare client's floor, peak memory by
// image size, the window's start-up and the cost of a wait nothing answers.
#pragma once
#include "BenchCase.h"

#include <map>
#include <string>
#include <vector>

void printFloor(const FloorResult& floor);
// `results`: the no-latency cases by "<image case>/<cli|window>".
void printMemoryBySize(const std::map<std::string, CaseResult>& results);
// Starts the window on its own a few times; `fromUpdates` are the start-ups seen
// before each windowed update.
void printReady(Spawner& spawner, const std::string& window, const std::string& workDir,
                const std::vector<double>& fromUpdates);
// Runs a wait tool (`program` writes its "idle" and "partial" lines to its stdout).
void printIdleWait(Spawner& spawner, const std::string& label, const ChildProgram& program);
