#include "link/PortWatch.h"
#include "link/Clock.h"

#include <algorithm>

namespace quorvel {

PortWatch::Woke PortWatch::waitForChange(std::chrono::milliseconds limit, const std::atomic<bool>* cancel)
{
    const auto deadline = Clock::now() + limit;
    for (;;) {
        if (cancel && cancel->load())
            return Woke::Cancelled;
        // Rounded up: a wait never ends short of its limit by the fraction of a millisecond
        // the cast would drop.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return Woke::TimePassed;
        const auto slice = std::min(left, CancelCheckInterval);
        if (!notified())
            Clock::sleepFor(slice);
        else if (changedWithin(slice))
            return Woke::DeviceChanged;
    }
}

} // namespace quorvel
