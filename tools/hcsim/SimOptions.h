// The simulator's command line. Every option is described in README.md.
#pragma once
#include "FaultPlan.h"
#include "HandControl.h"

#include <string>

struct SimOptions {
    std::string linkPath;   // where the slave device is published
    std::string devicePath; // a serial device to serve instead of a pseudo-terminal
    int baud = 115200;      // the one rate the HC answers at
    HCConfig hc;
    std::string flashIn;     // initial flash contents, or empty
    std::string recordPath;  // the exchange, one event a line
    std::string summaryPath; // one JSON object at exit
    std::string dumpPath;    // the flash at exit and on SIGUSR1
    bool lineRate = false;   // pace bytes both ways at `baud`
    int latencyMs = 0;       // hold on every reply, like an adapter's latency timer
    int reappearMs = -1;     // after a vanish; -1: stay away
    FaultPlan faults;
    bool help = false;
};

// Where the loader's port table puts COM255: $XDG_RUNTIME_DIR/quorvel-hc, or
// /tmp/quorvel-hc-<user> when that variable is unset or no absolute path.
std::string defaultLinkPath();

bool parseSimOptions(int argc, char** argv, SimOptions& options, std::string& error);
const char* simUsage();
