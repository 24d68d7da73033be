/*
 * Drives the HCProtocol through one erase pass or one block write at a time. Within a pass, the
 * first command that fails stops all later ones, and its result goes back to the caller marked
 * with the segment concerned. The progress counters run on from one writeBlock to the next, so
 * startProgress comes before the first block.
 */
#include "update/PassRunner.h"
#include "link/SerialPort.h"

#include <algorithm>
#include <vector>

namespace quorvel {

namespace {
bool erased(const uint8_t* data, int32_t length)
{
    return std::all_of(data, data + length, [](uint8_t b) { return b == 0xFF; });
}
} // namespace

PassRunner::PassRunner(HCProtocol& protocol, UpdateObserver& observer, AckWatch watch)
    : m_protocol(protocol), m_observer(observer), m_watch(std::move(watch))
{
}

void PassRunner::startProgress(int32_t totalBytes)
{
    m_totalBytes = totalBytes;
    m_bytesSent = 0;
    m_chunksProgrammed = 0;
    m_bytesProgrammed = 0;
}

CommandResult PassRunner::erase(const ErasePass& pass)
{
    if (pass.fullSegments.empty() && !pass.topSegment)
        return CommandResult::success(HCStep::None); // nothing to erase opens nothing
    m_protocol.openPass();                           // not tested: a port that did not open fails the first wait
    CommandResult result = CommandResult::success(HCStep::None);
    for (uint8_t segment : pass.fullSegments) {
        result = m_protocol.selectSegment(segment, HCProtocol::SelectBeforeEraseSecs);
        if (result)
            result = m_protocol.eraseSector(FlashLayout::FullSectorOffset);
        // Set before the test, so that a failure names its segment too.
        result.segment = segment;
        if (!result)
            break;
    }
    if (result && pass.topSegment) {
        result = m_protocol.selectSegment(pass.topSegmentNumber, HCProtocol::SelectBeforeEraseSecs);
        // After a failed select or erase the remaining turns send nothing, and the first failure
        // is what is returned.
        for (uint16_t offset : FlashLayout::TopSectorOffsets)
            if (result)
                result = m_protocol.eraseSector(offset);
        result.segment = pass.topSegmentNumber;
    }
    m_protocol.endPass();
    return result;
}

CommandResult PassRunner::writeBlock(uint8_t segment, uint16_t offset, const uint8_t* data, int32_t length)
{
    if (length <= 0)
        return CommandResult::success(HCStep::None); // nothing to write opens nothing
    m_protocol.openPass();                           // not tested: a port that did not open fails the first wait
    CommandResult result = m_protocol.selectSegment(segment, HCProtocol::SelectBeforeProgramSecs);
    std::vector<uint8_t> padded;
    // The copy keeps the read inside the caller's buffer, and outlives the loop that reads it. 129
    // bytes become 130, sent as 128 and 2, and the progress counts the added byte.
    if (length & 1) {
        padded.assign(data, data + length);
        padded.push_back(0xFF);
        data = padded.data();
        ++length;
    }
    for (int32_t position = 0; result && position < length;) {
        const int32_t chunk = std::min(int32_t{HCProtocol::MaxChunk}, length - position);
        // With offset 0xFF80, position 128 gives 0x10000, cut to 0x0000 of the same segment.
        const auto address = static_cast<uint16_t>(offset + position);
        if (!erased(data + position, chunk)) {
            result = m_protocol.programChunk(address, data + position, chunk, m_watch);
            if (!result)
                break;
            // A chunk that fails moves no counter: bytesSent stays at that chunk's start.
            ++m_chunksProgrammed;
            m_bytesProgrammed += chunk;
        }
        m_bytesSent += chunk;
        position += chunk;
        m_observer.statusChanged({StatusKind::Progress, m_bytesSent, m_totalBytes});
    }
    m_protocol.endPass();
    result.segment = segment;
    return result;
}

} // namespace quorvel
