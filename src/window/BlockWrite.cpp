// Programming DataBuffer into one flash segment, in chunks of at most 128 bytes (the
// HC's receive buffer), each acknowledged with the 16-bit sum of its bytes.
#include "ComPort.h"
#include "Clock.h"
#include "Messages.h"
#include "UserLocale.h"
#include "f_Update.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace {
constexpr int32_t ChunkSize = 128;
constexpr uint16_t NoWriteSegments = 100; // segment numbers from here on are never written
constexpr float SelectBeforeProgramSecs = 2.0f;
constexpr float HeaderReplySecs = 2.0f;
constexpr float ChecksumSecs = 5.0f;
constexpr uint8_t StatusFailed = 'C';
constexpr uint8_t StatusProgrammed = 'P';
// Bytes other than a status are skipped while the status is awaited (a HC may send an
// XON or a stray byte). A device that never stops sending them is not programming:
// past this many the chunk fails instead of waiting for ever.
constexpr int MaxSkippedBytes = 64;
// With a partial reply queued, or no port to wake us, the wait sleeps this briefly.
constexpr int StatusPollSleepMs = 20;
} // namespace

std::string TfUpdate::ProgressText(int32_t bytesSent, int32_t totalBytes, char decimalSeparator)
{
    if (totalBytes <= 0)
        return {};
    // Two decimals, rounded half away from zero as the "0.00" pattern does.
    const int64_t sent = bytesSent;
    int64_t hundredths = (sent * 10000 * 2 + (sent >= 0 ? totalBytes : -totalBytes)) / (2 * int64_t{totalBytes});
    const char* sign = hundredths < 0 ? "-" : "";
    if (hundredths < 0)
        hundredths = -hundredths;
    char text[48];
    std::snprintf(text, sizeof text, "%s%" PRId64 "%c%02" PRId64 "%%", sign, hundredths / 100,
                  decimalSeparator, hundredths % 100);
    return text;
}

void TfUpdate::ShowProgress()
{
    std::string text = ProgressText(BytesSent, TotalBytes, UserLocale::DecimalSeparator());
    if (!text.empty())
        Window.SetPrompt(text);
    Window.ProcessMessages();
}

bool TfUpdate::WaitForStatusByte()
{
    // The HC answers within 5 s. Some USB-to-serial adapters hold received bytes much
    // longer: then the user is told to be patient and the wait goes on to 30 s.
    const auto start = Clock::Now();
    const auto notice = start + std::chrono::duration_cast<Clock::TimePoint::duration>(
                                    std::chrono::duration<double>(AckNoticeSecs));
    const auto giveUp = Clock::After(AckPatientSecs);
    bool noticeShown = false;
    for (;;) {
        Window.ProcessMessages();
        const int32_t queued = Port.InQueCount();
        if (queued >= 1)
            return true;
        const auto now = Clock::Now();
        if (now > notice) {
            // A port that no longer answers its queue query has lost its device:
            // patience cannot help there.
            if (queued < 0 || now > giveUp)
                return false;
            if (!noticeShown)
                Window.SetPoorPortVisible(true);
            noticeShown = true;
        }
        if (Quit)
            return false;
        const int left = std::max(1, Clock::MillisecondsUntil(now > notice ? giveUp : notice));
        Window.WaitForEvents(queued == 0 ? &Port : nullptr, std::min(left, StatusPollSleepMs));
    }
}

bool TfUpdate::ProgramChunk(int32_t position, int32_t length, uint16_t address)
{
    SendCommand({'P', static_cast<uint8_t>(length & 0xFF), static_cast<uint8_t>(length >> 8),
                 static_cast<uint8_t>(address & 0xFF), static_cast<uint8_t>(address >> 8)});
    if (!WaitResponse(1, HeaderReplySecs))
        return false;
    Port.Read(Response.data(), 1); // the header's reply carries nothing

    uint16_t sum = 0;
    for (int32_t i = 0; i < length; ++i)
        sum = static_cast<uint16_t>(sum + DataBuffer[static_cast<size_t>(position + i)]);
    Port.Write(&DataBuffer[static_cast<size_t>(position)], length);

    for (int skipped = 0; skipped <= MaxSkippedBytes; ++skipped) {
        if (!WaitForStatusByte())
            return false;
        if (Port.Read(Response.data(), 1) != 1)
            return false;
        const uint8_t status = Response[0];
        if (status == StatusFailed)
            return false;
        Window.ProcessMessages();
        if (status == StatusProgrammed) {
            if (!WaitResponse(2, ChecksumSecs) || Port.Read(Response.data(), 2) != 2)
                return false;
            return static_cast<uint16_t>(Response[0] | Response[1] << 8) == sum;
        }
    }
    return false;
}

bool TfUpdate::WriteBufferedData()
{
    if (BufferIndex <= 0 || SegmentAddress >= NoWriteSegments)
        return true;
    Port.Open(); // not tested: a port that did not open fails the first wait

    bool ok = [this] {
        // Only the low byte of the segment goes on the wire.
        SendCommand({'S', static_cast<uint8_t>(SegmentAddress & 0xFF)});
        if (!WaitResponse(1, SelectBeforeProgramSecs))
            return false;
        Port.Read(Response.data(), 1);

        // The HC programs 16-bit words: pad an odd length with an erased byte.
        if (BufferIndex & 1)
            DataBuffer[static_cast<size_t>(BufferIndex++)] = 0xFF;
        for (int32_t position = 0; position < BufferIndex;) {
            const int32_t length = std::min(ChunkSize, BufferIndex - position);
            const auto address = static_cast<uint16_t>(OffsetAddress + position); // wraps in the segment
            const auto first = DataBuffer.begin() + position;
            // An erased chunk is already what it should be: it costs nothing on the wire.
            if (!std::all_of(first, first + length, [](uint8_t b) { return b == 0xFF; })) {
                if (!ProgramChunk(position, length, address))
                    return false;
                ++ChunksProgrammed;
                BytesProgrammed += length;
            }
            BytesSent += length;
            position += length;
            ShowProgress();
        }
        return true;
    }();
    EndPass();
    return ok;
}
