// PortScan: the link's search for the HC over the ports to try, every port with a
// device behind it tried at the same time, each on a SerialPort and a thread of its
// own, each at the four rates in turn as the link always tried them. A silent port
// costs its 2 s of time-outs once, not once per port ahead of the HC.
//
// The caller reads the ports' outcomes in the table's order (outcome), on its own
// thread: the first that answered is the HC the one-after-another scan would have
// found, and it is known as soon as every port before it has finished. The ports
// not needed any more are stopped (stop) between two commands, closed and left at
// their own settings. Every thread is joined before the scan is destroyed.
//
// Nothing here reports to an observer: the caller does, from its own thread.
// Under the fuzzing build's virtual clock (one scripted line, replayed exactly) the
// ports are tried one after another, each when its outcome is asked for.
#pragma once
#include "link/SerialPort.h"
#include "protocol/HCProtocol.h"
#include "update/Updater.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorvel {

// What trying one port came to.
struct PortOutcome {
    // What the port did, as the list of ports tried shows it (when it did not answer).
    PortAttempt attempt;
    bool answered = false;
    HCIdentity identity; // when answered
    // Why the rates were not all tried: PortLost when the port failed under the
    // identify (the cable pulled as the link tried it), Cancelled when the cancel
    // flag was set (or the scan stopped the port).
    CommandResult cutShort;
    // False when the cancel flag was set before the port was opened: nothing is
    // known of it.
    bool reached = true;
};

class PortScan {
public:
    // `cancel`: the operation's cancel flag (a signal), given to every port; null
    // when nothing sets it. `trace`: given to every port's SerialPort.
    PortScan(std::vector<std::string> names, const std::atomic<bool>* cancel, SerialPort::TraceSink trace = {});
    ~PortScan();
    PortScan(const PortScan&) = delete;
    PortScan& operator=(const PortScan&) = delete;

    size_t size() const { return m_slots.size(); }
    const std::string& name(size_t index) const;

    // Port `index`'s outcome, once it has finished (waits for it). The kernel's
    // console and a name with no device behind it are never opened.
    const PortOutcome& outcome(size_t index);
    // Moves the device of port `index`, which answered, into `port`, held there for
    // the passes that follow (see SerialPort::takeDevice).
    void handOver(size_t index, SerialPort& port);
    // The SerialPort port `index` answered on, its device still held.
    std::unique_ptr<SerialPort> takePort(size_t index);
    // Stops every port still being tried (no new command goes out on it, and a reply
    // awaited is given up) and waits for each to be closed and left as it was found.
    void stop();

private:
    struct Slot;
    void run(Slot& slot);
    static bool worthAThread(const std::string& name);

    const std::atomic<bool>* m_cancel;
    std::vector<std::unique_ptr<Slot>> m_slots;
    std::mutex m_lock;
    std::condition_variable m_finished;
};

} // namespace quorvel
