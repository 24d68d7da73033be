#include "several/SeveralScan.h"
#include "run/ToolRun.h"
#include "update/PortChoice.h"
#include "update/PortScan.h"

using namespace quorvel;

SeveralScan scanAll(const std::atomic<bool>* cancel, const SerialPort::TraceSink& trace,
                    const std::set<std::string>& leaveAlone)
{
    std::vector<std::string> names = PortChoice::portsToTry(toolRequest({}, {}, true, cancel));
    // The ports whose HCs are being updated are not scanned: a scan would send them an identify.
    std::erase_if(names, [&](const std::string& name) { return leaveAlone.count(name) != 0; });
    PortScan ports(std::move(names), cancel, trace);
    SeveralScan scan;
    for (size_t i = 0; i < ports.size(); ++i) {
        const PortOutcome& tried = ports.outcome(i);
        if (!tried.reached)
            continue; // stopped before its turn: nothing is known of it
        if (!tried.answered) {
            scan.skipped.push_back(tried.attempt);
            if (tried.attempt.openError == SerialPort::OpenError::InUse)
                scan.busyPorts.push_back(tried.attempt.name);
            continue;
        }
        FoundHC hc;
        hc.port = ports.takePort(i);
        // Held by nobody until its update links again.
        hc.port->releaseDevice();
        // The version report, as the scan's quiet reporter keeps it.
        hc.reporter = std::make_unique<CliReporter>(std::string(), true);
        hc.reporter->linked(ports.name(i), tried.identity);
        hc.reporter->statusChanged(Status(tried.identity));
        hc.link.outcome = Outcome::Done;
        hc.link.linked = true;
        hc.link.portName = ports.name(i);
        hc.link.identity = tried.identity;
        scan.found.push_back(std::move(hc));
    }
    return scan;
}
