#include "protocol/HCProtocol.h"
#include "link/Clock.h"
#include "link/SerialPort.h"

#include <algorithm>
#include <chrono>

namespace quorvel {

namespace {
// With an empty queue the port itself wakes the wait; this is only a safety net, and
// the most a device gone under a wait that cannot tell (a tty that hung up under Wine)
// goes unnoticed.
constexpr int IdleSleepMs = 20;
constexpr double BitsPerByte = 10; // 8-N-1: start, eight data, stop
constexpr double IdentifySecs = 0.5;
// A HC says nothing unasked, so its identity is followed by silence. A device that
// keeps talking (a modem, a GPS, line noise at the wrong rate) is not a HC even if
// seven of its bytes came in time. Its bytes come at least every 17 ms even through
// an adapter that holds them for a 16 ms latency timer (plus a 1 ms USB frame), so
// 20 ms of silence tells the two apart; every update pays it once.
constexpr double IdentityQuietSecs = 0.02;
// A 64 KB sector takes the flash chip up to a few seconds to erase.
constexpr double EraseSecs = 5.0;
constexpr uint8_t EraseDoneMark = '0';
constexpr double HeaderReplySecs = 2.0;
constexpr double ChecksumSecs = 5.0;
constexpr uint8_t StatusFailed = 'C';
constexpr uint8_t StatusProgrammed = 'P';
// Bytes other than a status are skipped while the status is awaited (a HC may send an
// XON or a stray byte). A device that never stops sending them is not programming:
// past this many the chunk fails instead of waiting for ever.
constexpr int MaxSkippedBytes = 64;
// The status wait looks at the cancel flag and the clock at least this often.
constexpr int StatusPollSleepMs = 20;
constexpr int PassPauseMs = 100;

// The time the line needs to carry `bytes` at `baudRate`.
std::chrono::microseconds lineTime(int32_t bytes, int32_t baudRate)
{
    const double seconds = bytes * BitsPerByte / (baudRate > 0 ? baudRate : 9600);
    return std::chrono::microseconds(static_cast<int64_t>(seconds * 1e6) + 1);
}
} // namespace

std::string versionNumber(int major, int minor)
{
    return std::to_string(major) + (minor <= 9 ? ".0" : ".") + std::to_string(minor);
}

const char* stepName(HCStep step)
{
    switch (step) {
    case HCStep::None:
        return "none";
    case HCStep::Identify:
        return "identify";
    case HCStep::SelectSegment:
        return "select segment";
    case HCStep::EraseSector:
        return "erase sector";
    case HCStep::ProgramHeader:
        return "program header";
    case HCStep::ProgramData:
        return "program data";
    case HCStep::Checksum:
        return "checksum";
    }
    return "?";
}

HCProtocol::HCProtocol(SerialPort& port) : m_port(port) {}

HCFailure HCProtocol::waitForBytes(int32_t count, double limitSecs)
{
    const auto deadline = Clock::after(limitSecs);
    int32_t lastQueued = 0;
    std::chrono::microseconds nap{0};
    for (;;) {
        const int32_t queued = m_port.bytesWaiting();
        if (queued >= count)
            return HCFailure::None;
        // A closed or failed port: no byte can come any more, so waiting out the limit
        // would only keep the user from plugging the cable back in.
        if (queued < 0)
            return HCFailure::PortLost;
        // The scan has what it needs elsewhere: the rest of this wait is no use.
        if (stopped())
            return HCFailure::Cancelled;
        if (Clock::now() > deadline)
            return HCFailure::NoReply;
        const int left = std::max(1, Clock::millisecondsUntil(deadline));
        if (queued == 0) {
            m_port.waitForInput(std::min(left, IdleSleepMs));
        } else {
            // Part of the reply is in and the rest is on the line right behind it,
            // but the port stays readable while bytes are queued, so it cannot end
            // the wait as it stands. Where the port can hold the queued bytes, it
            // wakes the wait with the next byte that comes in. Elsewhere the wait
            // naps for as long as the line takes to carry the rest. Either way the nap
            // doubles while nothing more comes, so that a reply cut short keeps
            // nothing busy.
            nap = queued > lastQueued ? lineTime(count - queued, m_port.baudRate())
                                      : std::min(nap * 2, std::chrono::microseconds(IdleSleepMs * 1000));
            const bool held = m_port.holdQueued();
            if (held && m_port.bytesWaiting() >= count)
                return HCFailure::None; // the rest came in just now, and the port took it with the rest
            const auto napMs = std::chrono::duration_cast<std::chrono::milliseconds>(nap);
            const int napLimitMs = std::min(left, static_cast<int>(napMs.count()));
            if (held)
                m_port.waitForInput(napMs.count() > 0 ? napLimitMs : 1);
            else if (napMs.count() > 0)
                Clock::sleepFor(std::chrono::milliseconds(napLimitMs));
            else
                Clock::sleepFor(nap);
        }
        lastQueued = queued;
    }
}

CommandResult HCProtocol::exchange(HCStep step, const uint8_t* command, int32_t commandLength, uint8_t* reply,
                                   int32_t replyLength, double limitSecs)
{
    // Once cancelled no new command goes out: the HC is left between two commands,
    // where the same update run again takes it up.
    if (cancelled() || (m_quitBeforeWriting && quitting()))
        return CommandResult::failed(step, HCFailure::Cancelled);
    m_port.write(command, commandLength);
    if (replyLength <= 0)
        return CommandResult::success(step);
    if (const HCFailure missing = waitForBytes(replyLength, limitSecs); missing != HCFailure::None)
        return CommandResult::failed(step, missing);
    if (m_port.read(reply, replyLength) != static_cast<uint32_t>(replyLength))
        return CommandResult::failed(step, readFailure());
    return CommandResult::success(step);
}

HCFailure HCProtocol::readFailure()
{
    // The device went during the read: the bytes it had counted are gone with it.
    return m_port.bytesWaiting() < 0 ? HCFailure::PortLost : HCFailure::ShortRead;
}

bool HCProtocol::openPass() { return m_port.reopen(); }

void HCProtocol::endPass()
{
    // The pause lets the line's last bytes go out; a port whose device is gone has none
    // to send, and the user is told at once.
    if (!m_port.lost())
        Clock::sleepFor(std::chrono::milliseconds(PassPauseMs));
    m_port.close();
}

void HCProtocol::discardInput()
{
    uint8_t scratch[64];
    for (int32_t waiting = m_port.bytesWaiting(); waiting > 0; waiting = m_port.bytesWaiting())
        if (m_port.read(scratch, std::min<int32_t>(waiting, sizeof scratch)) == 0)
            break;
}

CommandResult HCProtocol::identify(HCIdentity& identity)
{
    discardInput();
    const uint8_t command[] = {'I'};
    HCIdentity got;
    CommandResult result = exchange(HCStep::Identify, command, 1, got.reply.data(), IdentityLength, IdentifySecs);
    if (!result)
        return result;
    // Silence after the identity, or this is not a HC talking.
    const auto quietUntil = Clock::after(IdentityQuietSecs);
    while (m_port.bytesWaiting() == 0 && Clock::now() < quietUntil)
        m_port.waitForInput(Clock::millisecondsUntil(quietUntil) + 1);
    if (const int32_t after = m_port.bytesWaiting(); after != 0)
        return CommandResult::failed(HCStep::Identify, after < 0 ? HCFailure::PortLost : HCFailure::NotQuiet);
    got.baudRate = m_port.baudRate();
    identity = got;
    return result;
}

CommandResult HCProtocol::selectSegment(uint8_t segment, double limitSecs)
{
    const uint8_t command[] = {'S', segment};
    uint8_t reply[1];
    CommandResult result = exchange(HCStep::SelectSegment, command, 2, reply, 1, limitSecs);
    result.segment = segment;
    return result;
}

CommandResult HCProtocol::eraseSector(uint16_t offset)
{
    const uint8_t command[] = {'E', static_cast<uint8_t>(offset & 0xFF), static_cast<uint8_t>(offset >> 8)};
    uint8_t reply[2];
    CommandResult result = exchange(HCStep::EraseSector, command, 3, reply, 2, EraseSecs);
    if (result && reply[1] != EraseDoneMark)
        result = CommandResult::failed(HCStep::EraseSector, HCFailure::EraseRefused);
    result.offset = offset;
    return result;
}

CommandResult HCProtocol::waitForStatusByte(const AckWatch& watch)
{
    // The HC answers within 5 s. Some USB-to-serial adapters hold received bytes much
    // longer: then the user is told to be patient and the wait goes on to 30 s.
    const auto notice = Clock::after(AckNoticeSecs);
    const auto giveUp = Clock::after(AckPatientSecs);
    bool noticeShown = false;
    for (;;) {
        const int32_t queued = m_port.bytesWaiting();
        if (queued >= 1)
            return CommandResult::success(HCStep::ProgramData);
        // A port that failed has lost its device: patience cannot help there, and it
        // is never a slow adapter.
        if (queued < 0)
            return CommandResult::failed(HCStep::ProgramData, HCFailure::PortLost);
        const auto now = Clock::now();
        if (now > notice) {
            if (now > giveUp)
                return CommandResult::failed(HCStep::ProgramData, HCFailure::NoReply);
            if (!noticeShown && watch.onSlowAdapter)
                watch.onSlowAdapter();
            noticeShown = true;
        }
        if (cancelled() || quitting())
            return CommandResult::failed(HCStep::ProgramData, HCFailure::Cancelled);
        const int left = std::max(1, Clock::millisecondsUntil(now > notice ? giveUp : notice));
        m_port.waitForInput(std::min(left, StatusPollSleepMs));
    }
}

CommandResult HCProtocol::programChunk(uint16_t offset, const uint8_t* data, int32_t length, const AckWatch& watch)
{
    CommandResult result = programChunkExchange(offset, data, length, watch);
    result.offset = offset;
    return result;
}

CommandResult HCProtocol::programChunkExchange(uint16_t offset, const uint8_t* data, int32_t length,
                                               const AckWatch& watch)
{
    const uint8_t header[] = {'P', static_cast<uint8_t>(length & 0xFF), static_cast<uint8_t>(length >> 8),
                              static_cast<uint8_t>(offset & 0xFF), static_cast<uint8_t>(offset >> 8)};
    uint8_t reply[2];
    if (cancelled() || (m_quitBeforeWriting && quitting()))
        return CommandResult::failed(HCStep::ProgramHeader, HCFailure::Cancelled);
    // From this header on, the window closed gives up only at an acknowledgement.
    m_quitBeforeWriting = false;
    m_writingBegun = true;
    // The header's reply carries nothing.
    if (CommandResult result = exchange(HCStep::ProgramHeader, header, 5, reply, 1, HeaderReplySecs); !result)
        return result;

    uint16_t sum = 0;
    for (int32_t i = 0; i < length; ++i)
        sum = static_cast<uint16_t>(sum + data[i]);
    m_port.write(data, length);

    for (int skipped = 0; skipped <= MaxSkippedBytes; ++skipped) {
        if (CommandResult result = waitForStatusByte(watch); !result)
            return result;
        if (m_port.read(reply, 1) != 1)
            return CommandResult::failed(HCStep::ProgramData, readFailure());
        if (reply[0] == StatusFailed)
            return CommandResult::failed(HCStep::ProgramData, HCFailure::ProgramRefused);
        if (reply[0] == StatusProgrammed) {
            if (const HCFailure missing = waitForBytes(2, ChecksumSecs); missing != HCFailure::None)
                return CommandResult::failed(HCStep::Checksum, missing);
            if (m_port.read(reply, 2) != 2)
                return CommandResult::failed(HCStep::Checksum, readFailure());
            if (static_cast<uint16_t>(reply[0] | reply[1] << 8) != sum)
                return CommandResult::failed(HCStep::Checksum, HCFailure::ChecksumMismatch);
            return CommandResult::success(HCStep::Checksum);
        }
    }
    return CommandResult::failed(HCStep::ProgramData, HCFailure::StrayBytes);
}

} // namespace quorvel
