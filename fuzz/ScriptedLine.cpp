#include "ScriptedLine.h"

#include <algorithm>

namespace {
constexpr uint8_t ChainMark = 0xFE;
constexpr uint8_t VanishMark = 0xFF;
} // namespace

TScriptedLine& ScriptedLine()
{
    static TScriptedLine line;
    return line;
}

void TScriptedLine::Reset(const uint8_t* script, size_t size, std::set<std::string> presentDevices)
{
    FScript.assign(script, script + size);
    FNext = 0;
    FPresent = std::move(presentDevices);
    FIncoming.clear();
    FVanished = false;
    FDelivered = 0;
    FTranscript.clear();
}

void TScriptedLine::Opened(const std::string& device, int32_t baud)
{
    FIncoming.clear(); // an open starts with an empty receive queue
    FVanished = false;
    FTranscript.push_back({TLineEvent::TKind::Open, {}, true, device, baud, Clock::Now()});
}

void TScriptedLine::Closed()
{
    FIncoming.clear();
    FVanished = false;
    FTranscript.push_back({TLineEvent::TKind::Close, {}, true, {}, 0, Clock::Now()});
}

void TScriptedLine::Written(const uint8_t* bytes, size_t count)
{
    const auto now = Clock::Now();
    FTranscript.push_back({TLineEvent::TKind::Write, {bytes, bytes + count}, true, {}, 0, now});
    ScheduleReplyTo(now);
}

void TScriptedLine::WriteFailed(const uint8_t* bytes, size_t count)
{
    FTranscript.push_back({TLineEvent::TKind::Write, {bytes, bytes + count}, false, {}, 0, Clock::Now()});
}

void TScriptedLine::ScheduleReplyTo(Clock::TimePoint written)
{
    int records = 1; // every chain mark adds one more
    while (records > 0 && FNext < FScript.size()) {
        const uint8_t head = FScript[FNext++];
        if (head == VanishMark) {
            FVanished = true;
            FIncoming.clear();
            return;
        }
        if (head == ChainMark) {
            ++records;
            continue;
        }
        --records;
        const size_t count = std::min<size_t>(head & 0x0F, FScript.size() - FNext);
        const auto arrives = written + std::chrono::milliseconds(ReplyDelaysMs[head >> 4]);
        for (size_t i = 0; i < count; ++i) {
            // Keep the queue in arrival order: a later record may arrive earlier.
            const TIncoming in{FScript[FNext++], arrives};
            const auto at = std::upper_bound(
                FIncoming.begin(), FIncoming.end(), in,
                [](const TIncoming& a, const TIncoming& b) { return a.arrives < b.arrives; });
            FIncoming.insert(at, in);
        }
        FDelivered += count;
    }
}

size_t TScriptedLine::Arrived()
{
    const auto now = Clock::Now();
    size_t n = 0;
    while (n < FIncoming.size() && FIncoming[n].arrives <= now)
        ++n;
    return n;
}

size_t TScriptedLine::Take(uint8_t* out, size_t count)
{
    const size_t n = std::min(count, Arrived());
    for (size_t i = 0; i < n; ++i) {
        out[i] = FIncoming.front().byte;
        FIncoming.pop_front();
    }
    return n;
}

void TScriptedLine::RecordRead(const uint8_t* bytes, size_t count)
{
    FTranscript.push_back({TLineEvent::TKind::Read, {bytes, bytes + count}, true, {}, 0, Clock::Now()});
}

bool TScriptedLine::NextArrival(Clock::TimePoint& when) const
{
    if (FIncoming.empty())
        return false;
    when = FIncoming.front().arrives;
    return true;
}
