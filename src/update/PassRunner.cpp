#include "PassRunner.h"
#include "ComPort.h"

#include <algorithm>
#include <vector>

namespace {
bool Erased(const uint8_t* data, int32_t length)
{
    return std::all_of(data, data + length, [](uint8_t b) { return b == 0xFF; });
}
} // namespace

TPassRunner::TPassRunner(THCProtocol& protocol, TUpdateObserver& observer, TAckWatch watch)
    : FProtocol(protocol), FObserver(observer), FWatch(std::move(watch))
{
}

void TPassRunner::StartProgress(int32_t totalBytes)
{
    FTotalBytes = totalBytes;
    FBytesSent = 0;
    FChunksProgrammed = 0;
    FBytesProgrammed = 0;
}

THCResult TPassRunner::Erase(const TErasePass& pass)
{
    if (pass.fullSegments.empty() && !pass.topSegment)
        return THCResult::Success(THCStep::None); // nothing to erase opens nothing
    FProtocol.OpenPass(); // not tested: a port that did not open fails the first wait
    THCResult result = THCResult::Success(THCStep::None);
    for (uint8_t segment : pass.fullSegments) {
        result = FProtocol.SelectSegment(segment, THCProtocol::SelectBeforeEraseSecs);
        if (result)
            result = FProtocol.EraseSector(FlashLayout::FullSectorOffset);
        result.segment = segment;
        if (!result)
            break;
    }
    if (result && pass.topSegment) {
        result = FProtocol.SelectSegment(pass.topSegmentNumber, THCProtocol::SelectBeforeEraseSecs);
        for (uint16_t offset : FlashLayout::TopSectorOffsets)
            if (result)
                result = FProtocol.EraseSector(offset);
        result.segment = pass.topSegmentNumber;
    }
    FProtocol.EndPass();
    return result;
}

THCResult TPassRunner::WriteBlock(uint8_t segment, uint16_t offset, const uint8_t* data, int32_t length)
{
    if (length <= 0)
        return THCResult::Success(THCStep::None); // nothing to write opens nothing
    FProtocol.OpenPass(); // not tested: a port that did not open fails the first wait
    THCResult result = FProtocol.SelectSegment(segment, THCProtocol::SelectBeforeProgramSecs);
    std::vector<uint8_t> padded;
    if (length & 1) {
        padded.assign(data, data + length);
        padded.push_back(0xFF);
        data = padded.data();
        ++length;
    }
    for (int32_t position = 0; result && position < length;) {
        const int32_t chunk = std::min(int32_t{THCProtocol::MaxChunk}, length - position);
        const auto address = static_cast<uint16_t>(offset + position);
        if (!Erased(data + position, chunk)) {
            result = FProtocol.ProgramChunk(address, data + position, chunk, FWatch);
            if (!result)
                break;
            ++FChunksProgrammed;
            FBytesProgrammed += chunk;
        }
        FBytesSent += chunk;
        position += chunk;
        FObserver.Status({TStatusKind::Progress, FBytesSent, FTotalBytes});
    }
    FProtocol.EndPass();
    result.segment = segment;
    return result;
}
