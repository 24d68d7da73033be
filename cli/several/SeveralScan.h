// The scan for several hand controls: the link's own scan (update/PortScan.h), every
// port with a device behind it tried at the same time, read to its end instead of to
// the first HC. Each hand control found keeps its port, held by nobody once the scan
// is over, for the update that follows.
#pragma once
#include "report/CliReporter.h"
#include "update/Updater.h"

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <vector>

struct FoundHC {
    std::unique_ptr<quorvel::SerialPort> port; // the one the HC answered on, for its update
    std::unique_ptr<CliReporter> reporter;     // the scan's, quiet: the version report
    quorvel::UpdateResult link;                // the version report's result
};

struct SeveralScan {
    std::vector<FoundHC> found;                // in the order of the port table
    std::vector<quorvel::PortAttempt> skipped; // every other port, and what it did
    std::vector<std::string> busyPorts;        // those of them another program held
};

// `trace`: given to every port, the found ones keep it for their updates. The ports in
// `leaveAlone` are neither opened nor listed: a HC being updated there must get no
// identify between its own commands.
SeveralScan scanAll(const std::atomic<bool>* cancel, const quorvel::SerialPort::TraceSink& trace = {},
                    const std::set<std::string>& leaveAlone = {});
