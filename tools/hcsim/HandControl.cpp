#include "HandControl.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr uint8_t CmdIdentify = 0x49; // "I"
constexpr uint8_t CmdSelect = 0x53;   // "S"
constexpr uint8_t CmdErase = 0x45;    // "E"
constexpr uint8_t CmdProgram = 0x50;  // "P"
constexpr uint8_t StatusOK = 0x30;    // "0", second byte of an erase reply
constexpr uint8_t StatusRefused = 0x31; // "1"
constexpr uint8_t StatusFailed = 0x43;  // "C", a chunk not programmed
constexpr uint32_t MaxChunk = 128;    // the HC's receive buffer

std::string Format(const char* pattern, unsigned a, unsigned b = 0, unsigned c = 0)
{
    char text[96];
    std::snprintf(text, sizeof text, pattern, a, b, c);
    return text;
}

bool Has(const std::vector<TFault>& faults, TFaultWhat what)
{
    return std::any_of(faults.begin(), faults.end(),
                       [what](const TFault& fault) { return fault.what == what; });
}

} // namespace

THandControl::THandControl(const THCConfig& config, TFlashDevice& flash,
                           const TFaultPlan& faults, TEventSink events)
    : FConfig(config), FFlash(flash), FFaults(faults), FEvent(std::move(events))
{
}

void THandControl::PowerOn()
{
    FState = TState::Command;
    FArgCount = 0;
    FSegment = 0;
    FChunk.clear();
}

bool THandControl::Receive(uint8_t byte, TReaction& reaction)
{
    reaction = TReaction{};
    switch (FState) {
    case TState::Command:
        FArgCount = 0;
        switch (byte) {
        case CmdIdentify:
            Identify(reaction);
            return true;
        case CmdSelect:
            FState = TState::SelectArg;
            break;
        case CmdErase:
            FState = TState::EraseArgs;
            break;
        case CmdProgram:
            FState = TState::HeaderArgs;
            break;
        default:
            FEvent(Format("unknown %02X", byte));
            return false;
        }
        reaction.vanish = CutHere(FState == TState::SelectArg  ? TCommandKind::S
                                  : FState == TState::EraseArgs ? TCommandKind::E
                                                                : TCommandKind::P);
        return reaction.vanish;
    case TState::SelectArg:
        FArgs[0] = byte;
        FState = TState::Command;
        Select(reaction);
        return true;
    case TState::EraseArgs:
        FArgs[FArgCount++] = byte;
        if (FArgCount < 2)
            return false;
        FState = TState::Command;
        EraseSector(reaction);
        return true;
    case TState::HeaderArgs:
        FArgs[FArgCount++] = byte;
        if (FArgCount < 4)
            return false;
        FState = TState::Command;
        ProgramHeader(reaction);
        return true;
    case TState::Data:
        if (FChunk.empty() && CutHere(TCommandKind::D)) {
            reaction.vanish = true;
            return true;
        }
        FChunk.push_back(byte);
        if (FChunk.size() < FChunkLength)
            return false;
        FState = TState::Command;
        ProgramData(reaction);
        return true;
    }
    return false;
}

std::vector<TFault> THandControl::FaultsFor(TCommandKind kind, uint32_t count)
{
    std::vector<TFault> faults = FFaults.For(kind, count);
    // A cut fires on the command's first byte (CutHere), never once it is complete.
    std::erase_if(faults, [](const TFault& fault) { return fault.what == TFaultWhat::Cut; });
    for (const auto& fault : faults) {
        FEvent("fault " + fault.Describe());
        ++FCounters.faultsFired;
    }
    return faults;
}

bool THandControl::CutHere(TCommandKind kind)
{
    const uint32_t count = FCounters.commands[static_cast<int>(kind)] + 1;
    for (const auto& fault : FFaults.For(kind, count)) {
        if (fault.what != TFaultWhat::Cut || !FCutsFired.insert({kind, count}).second)
            continue;
        FEvent("fault " + fault.Describe());
        ++FCounters.faultsFired;
        return true;
    }
    return false;
}

// The faults that shape any reply; the command's own ones were applied before.
void THandControl::ApplyReplyFaults(const std::vector<TFault>& faults, TReaction& reaction)
{
    for (const auto& fault : faults) {
        switch (fault.what) {
        case TFaultWhat::None:
            reaction.reply.clear();
            break;
        case TFaultWhat::Short:
            if (!reaction.reply.empty())
                reaction.reply.pop_back();
            break;
        case TFaultWhat::Extra:
            reaction.reply.push_back(0x00);
            break;
        case TFaultWhat::Late:
            reaction.lateMs += fault.lateMs;
            break;
        default:
            break;
        }
    }
}

// The HC reads its database's version from the database itself: the two bytes at
// 0x7FFF0 (minor, then major), where the firmware image carries them. While they are
// erased (no database written yet, or one just erased) the configured version stands
// in, as the database the unit left the factory with.
TVersion THandControl::DatabaseVersion() const
{
    constexpr uint32_t At = 0x7FFF0;
    const auto& flash = FFlash.Bytes();
    if (flash.size() < At + 2 || (flash[At] == 0xFF && flash[At + 1] == 0xFF))
        return FConfig.database;
    return TVersion{flash[At + 1], flash[At]};
}

void THandControl::Identify(TReaction& reaction)
{
    const uint32_t count = Count(TCommandKind::I);
    FEvent("cmd I");
    const auto faults = FaultsFor(TCommandKind::I, count);
    if (Has(faults, TFaultWhat::Vanish)) {
        reaction.vanish = true;
        return;
    }
    reaction.reply = {0x00,
                      FConfig.hardware.minor, FConfig.hardware.major,
                      FConfig.firmware.minor, FConfig.firmware.major,
                      DatabaseVersion().minor, DatabaseVersion().major};
    reaction.reply.resize(static_cast<size_t>(std::clamp(FConfig.shortReply, 0, 7)));
    reaction.deviceMs = FConfig.replyDelayMs;
    // Byte 0 is not part of the identity: a loader must not look at it.
    if (Has(faults, TFaultWhat::Wrong) && !reaction.reply.empty())
        reaction.reply[0] ^= 0xFF;
    ApplyReplyFaults(faults, reaction);
}

void THandControl::Select(TReaction& reaction)
{
    const uint32_t count = Count(TCommandKind::S);
    FEvent(Format("cmd S %02X", FArgs[0]));
    const auto faults = FaultsFor(TCommandKind::S, count);
    if (Has(faults, TFaultWhat::Vanish)) {
        reaction.vanish = true;
        return;
    }
    // A segment beyond the chip is taken without complaint; the erase or the
    // program that follows is refused.
    FSegment = FArgs[0];
    reaction.reply = {CmdSelect};
    if (Has(faults, TFaultWhat::Wrong))
        reaction.reply[0] ^= 0xFF;
    ApplyReplyFaults(faults, reaction);
}

void THandControl::EraseSector(TReaction& reaction)
{
    const auto offset = static_cast<uint16_t>(FArgs[0] | FArgs[1] << 8);
    const uint32_t count = Count(TCommandKind::E);
    FEvent(Format("cmd E %04X", offset));
    const auto faults = FaultsFor(TCommandKind::E, count);
    if (Has(faults, TFaultWhat::Vanish)) {
        reaction.vanish = true;
        return;
    }
    if (Has(faults, TFaultWhat::Wrong)) {
        reaction.reply = {CmdErase, StatusRefused};
    } else if (!FFlash.HasSegment(FSegment)) {
        FEvent(Format("refuse erase seg=%02X", FSegment));
        reaction.reply = {CmdErase, StatusRefused};
    } else {
        const auto sector = FFlash.Erase(FSegment, offset);
        FEvent(Format("erase seg=%02X off=%04X size=%X", FSegment, sector.offset, sector.size));
        ++FCounters.sectorsErased;
        FCounters.deviceMs += static_cast<uint64_t>(FConfig.eraseMs);
        reaction.deviceMs = FConfig.eraseMs;
        reaction.reply = {CmdErase, StatusOK};
    }
    ApplyReplyFaults(faults, reaction);
}

void THandControl::ProgramHeader(TReaction& reaction)
{
    const uint32_t length = FArgs[0] | FArgs[1] << 8;
    const auto offset = static_cast<uint16_t>(FArgs[2] | FArgs[3] << 8);
    const uint32_t count = Count(TCommandKind::P);
    FEvent(Format("cmd P len=%u off=%04X", length, offset));
    const auto faults = FaultsFor(TCommandKind::P, count);
    if (Has(faults, TFaultWhat::Vanish)) {
        reaction.vanish = true;
        return;
    }
    // A header the HC did not answer is one it did not take: it waits for a command
    // again, not for data the loader will never send.
    if (Has(faults, TFaultWhat::None) || Has(faults, TFaultWhat::Short))
        return;

    // The HC programs 16-bit words from a 128-byte buffer.
    if (length == 0 || length > MaxChunk || length % 2 != 0) {
        FEvent(Format("refuse len=%u", length));
        reaction.reply = {StatusFailed};
    } else {
        FState = TState::Data;
        FChunkOffset = offset;
        FChunkLength = length;
        FChunk.clear();
        reaction.reply = {CmdProgram};
        if (Has(faults, TFaultWhat::Wrong))
            reaction.reply[0] ^= 0xFF;
    }
    ApplyReplyFaults(faults, reaction);
}

void THandControl::ProgramData(TReaction& reaction)
{
    uint16_t sum = 0;
    for (uint8_t byte : FChunk)
        sum = static_cast<uint16_t>(sum + byte);
    const uint32_t count = Count(TCommandKind::D);
    FEvent(Format("data len=%u sum=%04X", FChunkLength, sum));
    const auto faults = FaultsFor(TCommandKind::D, count);
    if (Has(faults, TFaultWhat::Vanish)) {
        reaction.vanish = true;
        return;
    }

    auto status = [&reaction](uint16_t value) {
        reaction.reply = {CmdProgram, static_cast<uint8_t>(value & 0xFF),
                          static_cast<uint8_t>(value >> 8)};
    };
    if (Has(faults, TFaultWhat::C)) {
        reaction.reply = {StatusFailed};
    } else if (Has(faults, TFaultWhat::BadSum)) {
        status(static_cast<uint16_t>(~sum));
    } else if (!FFlash.HasSegment(FSegment)) {
        FEvent(Format("refuse program seg=%02X", FSegment));
        reaction.reply = {StatusFailed};
    } else if (FChunkOffset + FChunkLength > TFlashDevice::SegmentSize) {
        FEvent(Format("refuse range off=%04X len=%u", FChunkOffset, FChunkLength));
        reaction.reply = {StatusFailed};
    } else if (!FFlash.Program(FSegment, FChunkOffset, FChunk.data(), FChunkLength)) {
        FEvent(Format("refuse unerased seg=%02X off=%04X len=%u", FSegment, FChunkOffset,
                      FChunkLength));
        reaction.reply = {StatusFailed};
    } else {
        ++FCounters.chunksProgrammed;
        FCounters.deviceMs += static_cast<uint64_t>(FConfig.chunkMs);
        reaction.deviceMs = FConfig.chunkMs;
        status(sum);
    }
    // XON/XOFF from a confused adapter, ahead of the status.
    if (Has(faults, TFaultWhat::Noise))
        reaction.reply.insert(reaction.reply.begin(), {0x11, 0x13});
    ApplyReplyFaults(faults, reaction);
}
