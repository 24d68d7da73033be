#include "HCProtocol.h"
#include "Clock.h"
#include "ComPort.h"

#include <algorithm>
#include <chrono>

namespace {
// With an empty queue the port itself wakes the wait; this is only a safety net.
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
std::chrono::microseconds LineTime(int32_t bytes, int32_t baudRate)
{
    const double seconds = bytes * BitsPerByte / (baudRate > 0 ? baudRate : 9600);
    return std::chrono::microseconds(static_cast<int64_t>(seconds * 1e6) + 1);
}
} // namespace

const char* StepName(THCStep step)
{
    switch (step) {
    case THCStep::None: return "none";
    case THCStep::Identify: return "identify";
    case THCStep::SelectSegment: return "select segment";
    case THCStep::EraseSector: return "erase sector";
    case THCStep::ProgramHeader: return "program header";
    case THCStep::ProgramData: return "program data";
    case THCStep::Checksum: return "checksum";
    }
    return "?";
}

THCProtocol::THCProtocol(TCOMPort& port) : FPort(port) {}

THCFailure THCProtocol::WaitForBytes(int32_t count, double limitSecs)
{
    const auto deadline = Clock::After(limitSecs);
    int32_t lastQueued = 0;
    std::chrono::microseconds nap{0};
    for (;;) {
        const int32_t queued = FPort.InQueCount();
        if (queued >= count)
            return THCFailure::None;
        // A closed or failed port: no byte can come any more, so waiting out the limit
        // would only keep the user from plugging the cable back in.
        if (queued < 0)
            return THCFailure::PortLost;
        if (Clock::Now() > deadline)
            return THCFailure::NoReply;
        const int left = std::max(1, Clock::MillisecondsUntil(deadline));
        if (queued == 0) {
            FPort.WaitForInput(std::min(left, IdleSleepMs));
        } else {
            // Part of the reply is in and the rest is on the line right behind it,
            // but the port stays readable while bytes are queued, so it cannot end
            // the wait as it stands. Where the port can hold the queued bytes, it
            // wakes the wait with the next byte that comes in. Elsewhere the wait
            // naps for as long as the line takes to carry the rest. Either way the nap
            // doubles while nothing more comes, so that a reply cut short keeps
            // nothing busy.
            nap = queued > lastQueued ? LineTime(count - queued, FPort.BaudRate)
                                      : std::min(nap * 2, std::chrono::microseconds(IdleSleepMs * 1000));
            const bool held = FPort.HoldQueued();
            if (held && FPort.InQueCount() >= count)
                return THCFailure::None; // the rest came in just now, and the port took it with the rest
            const auto napMs = std::chrono::duration_cast<std::chrono::milliseconds>(nap);
            const int napLimitMs = std::min(left, static_cast<int>(napMs.count()));
            if (held)
                FPort.WaitForInput(napMs.count() > 0 ? napLimitMs : 1);
            else if (napMs.count() > 0)
                Clock::SleepFor(std::chrono::milliseconds(napLimitMs));
            else
                Clock::SleepFor(nap);
        }
        lastQueued = queued;
    }
}

THCResult THCProtocol::Exchange(THCStep step, const uint8_t* command, int32_t commandLength, uint8_t* reply,
                                int32_t replyLength, double limitSecs)
{
    // Once cancelled no new command goes out: the HC is left between two commands,
    // where the same update run again takes it up.
    if (Cancelled())
        return THCResult::Failed(step, THCFailure::Cancelled);
    FPort.Write(command, commandLength);
    if (replyLength <= 0)
        return THCResult::Success(step);
    if (const THCFailure missing = WaitForBytes(replyLength, limitSecs); missing != THCFailure::None)
        return THCResult::Failed(step, missing);
    if (FPort.Read(reply, replyLength) != static_cast<uint32_t>(replyLength))
        return THCResult::Failed(step, ReadFailure());
    return THCResult::Success(step);
}

THCFailure THCProtocol::ReadFailure()
{
    // The device went during the read: the bytes it had counted are gone with it.
    return FPort.InQueCount() < 0 ? THCFailure::PortLost : THCFailure::ShortRead;
}

bool THCProtocol::OpenPass() { return FPort.Open(); }

void THCProtocol::EndPass()
{
    Clock::SleepFor(std::chrono::milliseconds(PassPauseMs));
    FPort.Close();
}

void THCProtocol::DiscardInput()
{
    uint8_t scratch[64];
    for (int32_t waiting = FPort.InQueCount(); waiting > 0; waiting = FPort.InQueCount())
        if (FPort.Read(scratch, std::min<int32_t>(waiting, sizeof scratch)) == 0)
            break;
}

THCResult THCProtocol::Identify(THCIdentity& identity)
{
    DiscardInput();
    const uint8_t command[] = {'I'};
    THCIdentity got;
    THCResult result = Exchange(THCStep::Identify, command, 1, got.reply.data(), IdentityLength, IdentifySecs);
    if (!result)
        return result;
    // Silence after the identity, or this is not a HC talking.
    const auto quietUntil = Clock::After(IdentityQuietSecs);
    while (FPort.InQueCount() == 0 && Clock::Now() < quietUntil)
        FPort.WaitForInput(Clock::MillisecondsUntil(quietUntil) + 1);
    if (const int32_t after = FPort.InQueCount(); after != 0)
        return THCResult::Failed(THCStep::Identify, after < 0 ? THCFailure::PortLost : THCFailure::NotQuiet);
    identity = got;
    return result;
}

THCResult THCProtocol::SelectSegment(uint8_t segment, double limitSecs)
{
    const uint8_t command[] = {'S', segment};
    uint8_t reply[1];
    return Exchange(THCStep::SelectSegment, command, 2, reply, 1, limitSecs);
}

THCResult THCProtocol::EraseSector(uint16_t offset)
{
    const uint8_t command[] = {'E', static_cast<uint8_t>(offset & 0xFF), static_cast<uint8_t>(offset >> 8)};
    uint8_t reply[2];
    THCResult result = Exchange(THCStep::EraseSector, command, 3, reply, 2, EraseSecs);
    if (result && reply[1] != EraseDoneMark)
        return THCResult::Failed(THCStep::EraseSector, THCFailure::EraseRefused);
    return result;
}

THCResult THCProtocol::WaitForStatusByte(const TAckWatch& watch)
{
    // The HC answers within 5 s. Some USB-to-serial adapters hold received bytes much
    // longer: then the user is told to be patient and the wait goes on to 30 s.
    const auto notice = Clock::After(AckNoticeSecs);
    const auto giveUp = Clock::After(AckPatientSecs);
    bool noticeShown = false;
    for (;;) {
        const int32_t queued = FPort.InQueCount();
        if (queued >= 1)
            return THCResult::Success(THCStep::ProgramData);
        // A port that failed has lost its device: patience cannot help there, and it
        // is never a slow adapter.
        if (queued < 0)
            return THCResult::Failed(THCStep::ProgramData, THCFailure::PortLost);
        const auto now = Clock::Now();
        if (now > notice) {
            if (now > giveUp)
                return THCResult::Failed(THCStep::ProgramData, THCFailure::NoReply);
            if (!noticeShown && watch.onSlowAdapter)
                watch.onSlowAdapter();
            noticeShown = true;
        }
        if (Cancelled() || (FQuit && FQuit->load()))
            return THCResult::Failed(THCStep::ProgramData, THCFailure::Cancelled);
        const int left = std::max(1, Clock::MillisecondsUntil(now > notice ? giveUp : notice));
        FPort.WaitForInput(std::min(left, StatusPollSleepMs));
    }
}

THCResult THCProtocol::ProgramChunk(uint16_t offset, const uint8_t* data, int32_t length, const TAckWatch& watch)
{
    const uint8_t header[] = {'P', static_cast<uint8_t>(length & 0xFF), static_cast<uint8_t>(length >> 8),
                              static_cast<uint8_t>(offset & 0xFF), static_cast<uint8_t>(offset >> 8)};
    uint8_t reply[2];
    // The header's reply carries nothing.
    if (THCResult result = Exchange(THCStep::ProgramHeader, header, 5, reply, 1, HeaderReplySecs); !result)
        return result;

    uint16_t sum = 0;
    for (int32_t i = 0; i < length; ++i)
        sum = static_cast<uint16_t>(sum + data[i]);
    FPort.Write(data, length);

    for (int skipped = 0; skipped <= MaxSkippedBytes; ++skipped) {
        if (THCResult result = WaitForStatusByte(watch); !result)
            return result;
        if (FPort.Read(reply, 1) != 1)
            return THCResult::Failed(THCStep::ProgramData, ReadFailure());
        if (reply[0] == StatusFailed)
            return THCResult::Failed(THCStep::ProgramData, THCFailure::ProgramRefused);
        if (reply[0] == StatusProgrammed) {
            if (const THCFailure missing = WaitForBytes(2, ChecksumSecs); missing != THCFailure::None)
                return THCResult::Failed(THCStep::Checksum, missing);
            if (FPort.Read(reply, 2) != 2)
                return THCResult::Failed(THCStep::Checksum, ReadFailure());
            if (static_cast<uint16_t>(reply[0] | reply[1] << 8) != sum)
                return THCResult::Failed(THCStep::Checksum, THCFailure::ChecksumMismatch);
            return THCResult::Success(THCStep::Checksum);
        }
    }
    return THCResult::Failed(THCStep::ProgramData, THCFailure::StrayBytes);
}
