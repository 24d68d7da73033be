// PortWatch: sleeps until a serial device may have come or gone, a time has passed, or
// the cancel flag is set. Whoever waits for a hand control to be plugged in scans the
// ports again when it wakes; it never polls the ports in a loop of its own.
//
// Linux: inotify on the folders the port table's devices appear in (its device folder,
// /dev or a test's own, with serial/by-id under it, and the folder the simulated hand
// control publishes itself in); only names the table could map to wake it. Windows:
// the configuration manager's device-interface arrivals and removals, which a USB
// serial adapter's COM port raises when it is plugged in or pulled. Where neither
// works (macOS, an old Windows, a folder that cannot be watched) only the time limit
// wakes it: a hand control switched on behind a port that was there all along raises
// no device change either, so callers always give a limit.
#pragma once
#include <atomic>
#include <chrono>
#include <memory>

namespace quorvel {

class PortWatch {
public:
    // Starts watching at once: a device that comes between this and the first wait
    // still wakes that wait.
    PortWatch();
    ~PortWatch();
    PortWatch(const PortWatch&) = delete;
    PortWatch& operator=(const PortWatch&) = delete;

    enum class Woke {
        DeviceChanged, // a device came or went (or may have)
        TimePassed,    // the limit passed with no change seen
        Cancelled,     // `cancel` was set
    };
    // Blocks for at most `limit`. The cancel flag is looked at every
    // CancelCheckInterval at the latest: a signal handler can only set a flag, and the
    // thread it interrupts need not be this one.
    Woke waitForChange(std::chrono::milliseconds limit, const std::atomic<bool>* cancel);

    // The system tells of device changes here: otherwise only the time limit wakes a wait.
    bool notified() const;

    static constexpr std::chrono::milliseconds CancelCheckInterval{150};
    // Changes seen within this of the first are taken as one: a USB adapter makes its
    // node, then its by-id link, then gets its permissions, within a few milliseconds.
    static constexpr std::chrono::milliseconds SettleTime{50};

private:
    // The platform's part: true when a device change was seen within `slice` (its
    // nodes and links settled); only called when notified().
    bool changedWithin(std::chrono::milliseconds slice);

    struct Backend;
    std::unique_ptr<Backend> m_backend;
};

} // namespace quorvel
