#include "LineTiming.h"

#include <algorithm>

TLinePacer::TLinePacer(bool enabled, int baud)
    : FEnabled(enabled),
      FByteTime(std::chrono::duration_cast<TSimClock::duration>(
          std::chrono::duration<double>(10.0 / (baud > 0 ? baud : 1))))
{
}

TSimTime TLinePacer::Next(TSimTime handedOver)
{
    if (!FEnabled)
        return handedOver;
    FLast = std::max(handedOver, FLast) + FByteTime;
    return FLast;
}
