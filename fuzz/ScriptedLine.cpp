/*
 * Plays the device's side of the serial line and logs what happens on it. A successful write
 * consumes records from the script and queues their bytes with arrival times; arrived and take
 * release those whose time has come on the clock. Reads enter the transcript only through
 * recordRead, so a caller of take must log them itself. reset has to come before each new script,
 * because the one instance is shared and keeps its state.
 */
#include "ScriptedLine.h"

#include <algorithm>

using namespace quorvel;

namespace {
constexpr uint8_t ChainMark = 0xFE;
constexpr uint8_t VanishMark = 0xFF;
} // namespace

ScriptedLine& scriptedLine()
{
    static ScriptedLine line;
    return line;
}

void ScriptedLine::reset(const uint8_t* script, size_t size, std::set<std::string> presentDevices)
{
    m_script.assign(script, script + size);
    m_next = 0;
    m_present = std::move(presentDevices);
    m_incoming.clear();
    m_vanished = false;
    m_delivered = 0;
    m_transcript.clear();
}

void ScriptedLine::opened(const std::string& device, int32_t baud)
{
    m_incoming.clear(); // an open starts with an empty receive queue
    m_vanished = false;
    m_transcript.push_back({LineEvent::Kind::Open, {}, true, device, baud, Clock::now()});
}

void ScriptedLine::closed()
{
    // The vanished flag goes into the event before it is cleared below; the other way round the
    // close would look ordinary.
    m_transcript.push_back({LineEvent::Kind::Close, {}, true, {}, 0, Clock::now(), m_vanished});
    m_incoming.clear();
    m_vanished = false;
}

void ScriptedLine::written(const uint8_t* bytes, size_t count)
{
    const auto now = Clock::now();
    m_transcript.push_back({LineEvent::Kind::Write, {bytes, bytes + count}, true, {}, 0, now});
    scheduleReplyTo(now);
}

void ScriptedLine::writeFailed(const uint8_t* bytes, size_t count)
{
    // No reply is scheduled, so a failed write uses up no script record.
    m_transcript.push_back({LineEvent::Kind::Write, {bytes, bytes + count}, false, {}, 0, Clock::now()});
}

// For the script FE 12 a b 01 c, FE asks for two records: a and b arrive after 1 ms, c at once, so
// c is queued first.
void ScriptedLine::scheduleReplyTo(Clock::TimePoint written)
{
    int records = 1; // every chain mark adds one more
    while (records > 0 && m_next < m_script.size()) {
        const uint8_t head = m_script[m_next++];
        if (head == VanishMark) {
            m_vanished = true;
            // Bytes still waiting are dropped too, including those of earlier records chained to
            // this write.
            m_incoming.clear();
            return;
        }
        if (head == ChainMark) {
            ++records;
            continue;
        }
        --records;
        // A record at the script's end may promise more bytes than remain; it then delivers what
        // is there.
        const size_t count = std::min<size_t>(head & 0x0F, m_script.size() - m_next);
        const auto arrives = written + std::chrono::milliseconds(ReplyDelaysMs[head >> 4]);
        for (size_t i = 0; i < count; ++i) {
            // Keep the queue in arrival order: a later record may arrive earlier.
            const Incoming in{m_script[m_next++], arrives};
            const auto at =
                std::upper_bound(m_incoming.begin(), m_incoming.end(), in,
                                 [](const Incoming& a, const Incoming& b) { return a.arrives < b.arrives; });
            m_incoming.insert(at, in);
        }
        m_delivered += count;
    }
}

size_t ScriptedLine::arrived()
{
    const auto now = Clock::now();
    size_t n = 0;
    while (n < m_incoming.size() && m_incoming[n].arrives <= now)
        ++n;
    return n;
}

size_t ScriptedLine::take(uint8_t* out, size_t count)
{
    const size_t n = std::min(count, arrived());
    for (size_t i = 0; i < n; ++i) {
        out[i] = m_incoming.front().byte;
        m_incoming.pop_front();
    }
    return n;
}

void ScriptedLine::recordRead(const uint8_t* bytes, size_t count)
{
    m_transcript.push_back({LineEvent::Kind::Read, {bytes, bytes + count}, true, {}, 0, Clock::now()});
}

bool ScriptedLine::nextArrival(Clock::TimePoint& when) const
{
    if (m_incoming.empty())
        return false;
    when = m_incoming.front().arrives;
    return true;
}
