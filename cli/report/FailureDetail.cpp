/*
 * Builds the line "command: reason" for a failed HC command. One switch names the command and its
 * place in flash, the other says how it failed, both from the same CommandResult. hcFailureDetail
 * joins the two halves.
 */
#include "report/FailureDetail.h"

#include <cstdio>

using namespace quorvel;

namespace {
// `digits` is a minimum width filled with zeros: 0x50 with 4 gives "0x0050", and a longer value is
// not cut to it.
std::string hex(long value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*lX", digits, value);
    return text;
}

// "0x58A00 (segment 5, offset 0x8A00)": the flash address, and where the HC's
// commands put it.
std::string place(const CommandResult& failure)
{
    // A segment below 0 means none is known, so no flash address can be formed and only the offset
    // is given.
    if (failure.segment < 0)
        return "offset " + hex(failure.offset, 4);
    // Segment 5, offset 0x8A00: 5 << 16 is 0x50000, and the offset fills the low 16 bits, giving
    // 0x58A00. The offset must stay below 0x10000, or it would run into the segment's bits.
    return hex(long{failure.segment} << 16 | failure.offset, 1) + " (segment " + std::to_string(failure.segment) +
           ", offset " + hex(failure.offset, 4) + ")";
}

std::string commandText(const CommandResult& failure)
{
    switch (failure.step) {
    case HCStep::Identify:
        return "the identify";
    case HCStep::SelectSegment:
        return failure.segment < 0 ? "the segment select" : "the select of segment " + std::to_string(failure.segment);
    // An erase names an offset in the sector it clears (a full segment's one sector,
    // or one of the top segment's four).
    case HCStep::EraseSector:
        return "the erase at " + place(failure);
    case HCStep::ProgramHeader:
        return "the header of the chunk at " + place(failure);
    case HCStep::ProgramData:
        return "the chunk at " + place(failure);
    case HCStep::Checksum:
        return "the checksum of the chunk at " + place(failure);
    case HCStep::None:
        break;
    }
    return {};
}

std::string failureText(const CommandResult& failure)
{
    // Reasons not listed, Cancelled among them, give an empty text.
    switch (failure.reason) {
    case HCFailure::NoReply:
        if (failure.step == HCStep::ProgramData)
            return "no acknowledgement within " + std::to_string(static_cast<int>(HCProtocol::AckPatientSecs)) + " s";
        return "no reply";
    case HCFailure::ShortRead:
        return "the reply could not be read";
    case HCFailure::NotQuiet:
        return "more bytes followed the reply";
    case HCFailure::EraseRefused:
        return "the hand control refused it";
    case HCFailure::ProgramRefused:
        return "the hand control did not program it";
    case HCFailure::StrayBytes:
        return "bytes that are no acknowledgement came instead of one";
    case HCFailure::ChecksumMismatch:
        return "the hand control's sum differs from the chunk's";
    case HCFailure::PortLost:
        return "the port stopped answering";
    default:
        return {};
    }
}
} // namespace

std::string hcFailureDetail(const CommandResult& failure)
{
    const std::string command = commandText(failure), what = failureText(failure);
    // Both halves are needed: a command without a reason, or the reverse, gives no line at all.
    if (command.empty() || what.empty())
        return {};
    return command + ": " + what;
}
