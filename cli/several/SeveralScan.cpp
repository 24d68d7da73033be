#include "several/SeveralScan.h"
#include "run/ToolRun.h"
#include "link/PortNames.h"
#include "update/PortChoice.h"

#include <thread>

using namespace quorvel;

SeveralScan scanAll(const std::atomic<bool>* cancel, const SerialPort::TraceSink& trace,
                    const std::set<std::string>& leaveAlone)
{
    std::vector<std::string> names = PortChoice::portsToTry(toolRequest({}, {}, true, cancel));
    std::erase_if(names, [&](const std::string& name) { return leaveAlone.count(name) != 0; });
    // One slot per name, filled by its own thread; the names with no device behind
    // them are tried too (the link says so at once) but need no thread.
    std::vector<FoundHC> slots(names.size());
    std::vector<std::thread> workers;
    for (size_t i = 0; i < names.size(); ++i) {
        FoundHC& slot = slots[i];
        slot.port = std::make_unique<SerialPort>();
        if (trace)
            slot.port->setTrace(trace);
        slot.reporter = std::make_unique<CliReporter>(std::string(), true);
        auto tryOne = [&slot, name = names[i], cancel] {
            Updater updater(*slot.port, *slot.reporter);
            slot.link = runOperation(CliCommand::Version, updater, toolRequest({}, name, true, cancel));
        };
        if (PortNames::deviceMayExist(names[i]) && !PortNames::isKernelConsole(names[i]))
            workers.emplace_back(tryOne);
        else
            tryOne();
    }
    for (std::thread& worker : workers)
        worker.join();
    SeveralScan scan;
    for (FoundHC& slot : slots) {
        if (slot.link.linked) {
            scan.found.push_back(std::move(slot));
            continue;
        }
        scan.skipped.insert(scan.skipped.end(), slot.link.tried.begin(), slot.link.tried.end());
        scan.busyPorts.insert(scan.busyPorts.end(), slot.link.busyPorts.begin(), slot.link.busyPorts.end());
    }
    return scan;
}
