#include "update/PortScan.h"
#include "link/PortNames.h"

#include <system_error>

namespace quorvel {

namespace {
constexpr int32_t LinkBaudRates[] = {115200, 9600, 38400, 57600};

// True when a HC answered on the port: its identity in `identity`, its device held
// (the pass closed) for the passes to go on with. `cutShort` says why the rates were
// not all tried.
bool tryPort(HCProtocol& protocol, const std::string& portName, HCIdentity& identity, CommandResult& cutShort)
{
    SerialPort& port = protocol.port();
    // Held from the first open to the end of the operation, the changes of rate
    // included: no other program gets the port in between. Let go if no HC answers;
    // a port that does not open is no use at all.
    if (!port.holdDevice(portName, LinkBaudRates[0])) {
        port.releaseDevice();
        return false;
    }
    bool earlierRateTried = false;
    for (int32_t rate : LinkBaudRates) {
        port.close();
        // A port that does not open at the first rate is no use at all; one that
        // fails to open again at a later rate is given up too.
        if (!port.open(portName, rate))
            break;
        // After an earlier rate's wait gave up, an identity may be that rate's answer
        // come late, from a HC not listening at this rate at all. It counts only when
        // the HC answers again, at this rate, in time.
        CommandResult answered = protocol.identify(identity);
        if (answered && earlierRateTried)
            answered = protocol.identify(identity);
        earlierRateTried = true;
        // A device that went away answers at no rate, and once cancelled no identify
        // goes out: the other rates are not tried. A HC that had answered and was being
        // asked again is then no silent port either.
        if (answered.reason == HCFailure::PortLost || answered.reason == HCFailure::Cancelled) {
            cutShort = answered;
            break;
        }
        if (!answered)
            continue;
        port.close(); // the pass ends; the device stays held
        return true;
    }
    port.releaseDevice();
    return false;
}

PortAttempt::What whatItDid(const CommandResult& cutShort, SerialPort::OpenError openError)
{
    return cutShort.reason == HCFailure::PortLost     ? PortAttempt::What::Lost
           : cutShort.reason == HCFailure::Cancelled  ? PortAttempt::What::Interrupted
           : openError != SerialPort::OpenError::None ? PortAttempt::What::NotOpened
                                                      : PortAttempt::What::Silent;
}
} // namespace

struct PortScan::Slot {
    std::string name;
    std::unique_ptr<SerialPort> port = std::make_unique<SerialPort>();
    std::atomic<bool> stop{false};
    PortOutcome outcome;
    bool finished = false; // under m_lock
    std::thread worker;
};

PortScan::PortScan(std::vector<std::string> names, const std::atomic<bool>* cancel, SerialPort::TraceSink trace)
    : m_cancel(cancel)
{
    m_slots.reserve(names.size());
    for (std::string& name : names) {
        auto slot = std::make_unique<Slot>();
        slot->name = std::move(name);
        slot->outcome.attempt.name = slot->name;
        if (trace)
            slot->port->setTrace(trace);
        m_slots.push_back(std::move(slot));
    }
    // Every thread is started before the first waits, so that the slowest port sets
    // the time of the scan and no port waits for another to be started.
    for (const std::unique_ptr<Slot>& slot : m_slots) {
        if (!worthAThread(slot->name))
            continue;
        try {
            slot->worker = std::thread([this, &mine = *slot] { run(mine); });
        } catch (const std::system_error&) {
            // No thread to be had (a process limit, no memory for its stack): the port
            // is tried in its turn, as all of them once were.
        }
    }
}

PortScan::~PortScan() { stop(); }

const std::string& PortScan::name(size_t index) const { return m_slots.at(index)->name; }

bool PortScan::worthAThread(const std::string& name)
{
#if defined(QUORVEL_VIRTUAL_CLOCK) || defined(__EMSCRIPTEN__)
    // One scripted line on one virtual clock, or the web page's one thread, whose
    // waits yield to the browser: the ports are tried in turn.
    (void)name;
    return false;
#else
    // A name with no device behind it fails to open at once: it needs no thread (and
    // most of the 255 names have none, so this is asked first).
    // Never the kernel's console: the identify would go to its screen or log, and the
    // raw line set-up would break its getty. A port whose hardware the kernel reports
    // absent is not opened either: opening pulses DTR.
    return SerialPort::devicePresent(name) && !PortNames::isKernelConsole(name) && PortNames::deviceMayExist(name);
#endif
}

void PortScan::run(Slot& slot)
{
    PortOutcome outcome;
    outcome.attempt.name = slot.name;
    try {
        HCProtocol protocol(*slot.port);
        protocol.setCancel(m_cancel);
        protocol.setStop(&slot.stop);
        // Cancelled before this port's turn: not even opened (an open pulses DTR).
        outcome.reached = !protocol.cancelled();
        if (outcome.reached)
            outcome.answered = tryPort(protocol, slot.name, outcome.identity, outcome.cutShort);
        else
            outcome.cutShort = CommandResult::failed(HCStep::Identify, HCFailure::Cancelled);
    } catch (...) {
        // Whatever one port does, the scan goes on with the others.
        slot.port->releaseDevice();
    }
    if (!outcome.answered) {
        outcome.attempt.openError = slot.port->lastOpenError();
        outcome.attempt.what = whatItDid(outcome.cutShort, outcome.attempt.openError);
    }
    {
        std::lock_guard<std::mutex> lock(m_lock);
        slot.outcome = outcome;
        slot.finished = true;
    }
    m_finished.notify_all();
}

const PortOutcome& PortScan::outcome(size_t index)
{
    Slot& slot = *m_slots.at(index);
    if (PortNames::isKernelConsole(slot.name)) {
        slot.outcome.attempt.what = PortAttempt::What::Console;
        return slot.outcome;
    }
    if (!PortNames::deviceMayExist(slot.name)) {
        slot.outcome.attempt.what = PortAttempt::What::Absent;
        return slot.outcome;
    }
    if (!slot.worker.joinable()) {
        // Not worth a thread of its own: tried here, when its turn comes.
        if (!slot.finished)
            run(slot);
        return slot.outcome;
    }
    std::unique_lock<std::mutex> lock(m_lock);
    m_finished.wait(lock, [&slot] { return slot.finished; });
    return slot.outcome;
}

void PortScan::handOver(size_t index, SerialPort& port)
{
    Slot& slot = *m_slots.at(index);
    if (slot.worker.joinable())
        slot.worker.join(); // finished already: only its return is left
    port.takeDevice(*slot.port);
}

std::unique_ptr<SerialPort> PortScan::takePort(size_t index)
{
    Slot& slot = *m_slots.at(index);
    if (slot.worker.joinable())
        slot.worker.join();
    auto taken = std::make_unique<SerialPort>();
    taken->setTrace(slot.port->trace());
    taken->takeDevice(*slot.port);
    return taken;
}

void PortScan::stop()
{
    for (const std::unique_ptr<Slot>& slot : m_slots)
        slot->stop = true;
    for (const std::unique_ptr<Slot>& slot : m_slots) {
        if (slot->worker.joinable())
            slot->worker.join();
        // A port that answered and was not taken (a second HC behind a later port)
        // is let go as well, at its own settings.
        slot->port->releaseDevice();
    }
}

} // namespace quorvel
