/*
 * Queues bytes behind one another at line speed: on an idle 9600 baud line, two handed over
 * together cross after about 1.04 and 2.08 ms.
 */
#include "LineTiming.h"

#include <algorithm>

LinePacer::LinePacer(bool enabled, int baud)
    : m_enabled(enabled), m_byteTime(std::chrono::duration_cast<SimClock::duration>(
                              std::chrono::duration<double>(10.0 / (baud > 0 ? baud : 1))))
{
}

SimTime LinePacer::next(SimTime handedOver)
{
    if (!m_enabled)
        return handedOver;
    m_last = std::max(handedOver, m_last) + m_byteTime;
    return m_last;
}
