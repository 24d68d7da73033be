#include "link/PortWatch.h"
#include "link/Clock.h"
#include "link/PortNames.h"

#include <string>
#include <vector>

#ifdef __linux__
#include <cerrno>
#include <climits>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>
#endif

namespace quorvel {

#ifdef __linux__
namespace {
// A name in the device folder that the port table maps to, or the folder serial
// devices' stable links are made in. The device folder changes for many other
// reasons (disks, sound, input devices), and none of those is a reason to scan.
bool namesSerialDevice(const std::string& name)
{
    for (const char* prefix : {"ttyUSB", "ttyACM", "ttyS", "ttyAMA", "rfcomm", "serial"})
        if (name.rfind(prefix, 0) == 0)
            return true;
    return false;
}
} // namespace

struct PortWatch::Backend {
    struct Watched {
        int descriptor;
        // Only this name wakes a wait; empty: any name the table could map to, or any at
        // all in the by-id folder.
        std::string onlyName;
        bool anyName;
    };
    int fd = -1;
    std::vector<Watched> watched;

    void watch(const std::string& folder, const std::string& onlyName, bool anyName)
    {
        // A node made, removed or renamed; IN_ATTRIB too, because udev makes a node
        // first and gives it the group that may open it a moment later.
        const uint32_t mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB;
        const int descriptor = inotify_add_watch(fd, folder.c_str(), mask | IN_ONLYDIR);
        if (descriptor >= 0)
            watched.push_back({descriptor, onlyName, anyName});
    }

    // True when the events waiting name a serial device.
    bool drain()
    {
        bool relevant = false;
        alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
        for (;;) {
            const ssize_t got = read(fd, buffer, sizeof buffer);
            if (got <= 0)
                return relevant; // EAGAIN: no more for now
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                if (event->mask & IN_Q_OVERFLOW) {
                    relevant = true; // events were lost: any of them may have been a port
                    continue;
                }
                const std::string name = event->len ? event->name : "";
                for (const Watched& w : watched)
                    if (w.descriptor == event->wd)
                        relevant = relevant || w.anyName || (w.onlyName.empty() ? namesSerialDevice(name)
                                                                                 : name == w.onlyName);
            }
        }
    }
};

PortWatch::PortWatch() : m_backend(std::make_unique<Backend>())
{
    m_backend->fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_backend->fd < 0)
        return;
    const std::string dev = PortNames::devFolder();
    m_backend->watch(dev, {}, false);
    m_backend->watch(dev + "/serial/by-id", {}, true);
    // COM255, the simulated hand control: a link in a folder of the user's own.
    const std::string simulator = PortNames::simulatorPath();
    if (const size_t slash = simulator.rfind('/'); slash != std::string::npos && slash > 0) {
        const std::string folder = simulator.substr(0, slash);
        if (folder != dev)
            m_backend->watch(folder, simulator.substr(slash + 1), false);
    }
}

PortWatch::~PortWatch()
{
    if (m_backend->fd >= 0)
        close(m_backend->fd);
}

bool PortWatch::notified() const { return m_backend->fd >= 0 && !m_backend->watched.empty(); }

PortWatch::Woke PortWatch::waitForChange(std::chrono::milliseconds limit, const std::atomic<bool>* cancel)
{
    const auto deadline = Clock::now() + limit;
    for (;;) {
        if (cancel && cancel->load())
            return Woke::Cancelled;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return Woke::TimePassed;
        const auto slice = std::min(left, CancelCheckInterval);
        if (!notified()) {
            Clock::sleepFor(slice);
            continue;
        }
        pollfd watched{m_backend->fd, POLLIN, 0};
        const int ready = poll(&watched, 1, static_cast<int>(slice.count()));
        if (ready <= 0)
            continue; // the slice passed, or a signal came: look at the flag again
        if (!m_backend->drain())
            continue;
        // Let the rest of the device's nodes and links come, then take them as one.
        Clock::sleepFor(SettleTime);
        m_backend->drain();
        return Woke::DeviceChanged;
    }
}

#else // no inotify: the time limit alone

struct PortWatch::Backend {};

PortWatch::PortWatch() : m_backend(std::make_unique<Backend>()) {}
PortWatch::~PortWatch() = default;
bool PortWatch::notified() const { return false; }

PortWatch::Woke PortWatch::waitForChange(std::chrono::milliseconds limit, const std::atomic<bool>* cancel)
{
    const auto deadline = Clock::now() + limit;
    for (;;) {
        if (cancel && cancel->load())
            return Woke::Cancelled;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return Woke::TimePassed;
        Clock::sleepFor(std::min(left, CancelCheckInterval));
    }
}
#endif

} // namespace quorvel
