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
    // The simulated hand control's name, when it is published in the device folder
    // itself (as in a test's port folder).
    std::string simulatorInDev;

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
                        relevant = relevant || w.anyName ||
                                   (w.onlyName.empty() ? namesSerialDevice(name) || name == simulatorInDev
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
        const std::string folder = simulator.substr(0, slash), name = simulator.substr(slash + 1);
        if (folder != dev)
            m_backend->watch(folder, name, false);
        else
            m_backend->simulatorInDev = name;
    }
}

PortWatch::~PortWatch()
{
    if (m_backend->fd >= 0)
        close(m_backend->fd);
}

bool PortWatch::notified() const { return m_backend->fd >= 0 && !m_backend->watched.empty(); }

bool PortWatch::changedWithin(std::chrono::milliseconds slice)
{
    pollfd watched{m_backend->fd, POLLIN, 0};
    // Nothing, or a signal came: the caller looks at the cancel flag again.
    if (poll(&watched, 1, static_cast<int>(slice.count())) <= 0 || !m_backend->drain())
        return false;
    // Let the rest of the device's nodes and links come, then take them as one.
    Clock::sleepFor(SettleTime);
    m_backend->drain();
    return true;
}

#else // no inotify: the time limit alone

struct PortWatch::Backend {};

PortWatch::PortWatch() : m_backend(std::make_unique<Backend>()) {}
PortWatch::~PortWatch() = default;
bool PortWatch::notified() const { return false; }

bool PortWatch::changedWithin(std::chrono::milliseconds) { return false; }
#endif

} // namespace quorvel
