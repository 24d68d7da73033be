/*
 * Turns a failed exchange with the hand control into one phrase, "command: reason". Command words
 * the step that failed, with the help of Place and Hex for its flash address, and What words the
 * reason. HCFailureDetail joins the two and gives nothing unless both are known.
 */
#include "FailureDetail.h"

#include <cstdio>

namespace {
// The digits argument is a minimum width filled with zeros: Hex(0xA, 4) gives "0x000A", while a
// longer value keeps all its digits.
std::string Hex(long value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*lX", digits, value);
    return text;
}

// "0x58A00 (segment 5, offset 0x8A00)": the flash address, and where the HC's
// commands put it.
std::string Place(const THCResult& failure)
{
    if (failure.segment < 0)
        return "offset " + Hex(failure.offset, 4);
    // The segment supplies the bits above the low 16: 5 << 16 is 0x50000, and with offset 0x8A00
    // that makes 0x58A00. A negative segment must not get here, so it is handled above with the
    // offset alone.
    return Hex(long{failure.segment} << 16 | failure.offset, 1) + " (segment " + std::to_string(failure.segment) +
           ", offset " + Hex(failure.offset, 4) + ")";
}

std::string Command(const THCResult& failure)
{
    switch (failure.step) {
    case THCStep::Identify: return "the identify";
    case THCStep::SelectSegment:
        return failure.segment < 0 ? "the segment select" : "the select of segment " + std::to_string(failure.segment);
    // An erase names an offset in the sector it clears (a full segment's one sector,
    // or one of the top segment's four).
    case THCStep::EraseSector: return "the erase at " + Place(failure);
    case THCStep::ProgramHeader: return "the header of the chunk at " + Place(failure);
    case THCStep::ProgramData: return "the chunk at " + Place(failure);
    case THCStep::Checksum: return "the checksum of the chunk at " + Place(failure);
    case THCStep::None: break;
    }
    return {};
}

std::string What(const THCResult& failure)
{
    switch (failure.reason) {
    case THCFailure::NoReply:
        // Only the chunk's data has its waiting time named; the cast drops any fraction of a
        // second.
        if (failure.step == THCStep::ProgramData)
            return "no acknowledgement within " + std::to_string(static_cast<int>(THCProtocol::AckPatientSecs)) + " s";
        return "no reply";
    case THCFailure::ShortRead: return "the reply could not be read";
    case THCFailure::NotQuiet: return "more bytes followed the reply";
    case THCFailure::EraseRefused: return "the hand control refused it";
    case THCFailure::ProgramRefused: return "the hand control did not program it";
    case THCFailure::StrayBytes: return "bytes that are no acknowledgement came instead of one";
    case THCFailure::ChecksumMismatch: return "the hand control's sum differs from the chunk's";
    case THCFailure::PortLost: return "the port stopped answering";
    default: return {};
    }
}
} // namespace

std::string HCFailureDetail(const THCResult& failure)
{
    const std::string command = Command(failure), what = What(failure);
    // A step of None or a reason without a wording leaves one half empty; half a phrase is not
    // shown.
    if (command.empty() || what.empty())
        return {};
    return command + ": " + what;
}
