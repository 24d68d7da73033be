// The hand control's command interpreter: bytes in, replies out. It knows nothing of
// the pseudo-terminal or of time; the loop around it (SimLoop) delivers each byte
// when it has arrived on the line and sends each reply when it is due.
//
// Commands (all numbers little-endian):
//   "I"                   -> 7 bytes: 0x00, hw minor, hw major, fw minor, fw major,
//                            db minor, db major (the database's version is the one
//                            its flash carries at 0x7FFF0, once one is written there)
//   "S" seg               -> 1 byte ("S"); later "E" and "P" work in that segment
//   "E" offLo offHi       -> "E","0" once the sector holding off is erased, "E","1" if not
//   "P" nLo nHi offLo offHi -> "P"; then N data bytes -> "P" sumLo sumHi, or "C"
// Any other byte where a command is expected is ignored.
#pragma once
#include "FaultPlan.h"
#include "FlashDevice.h"

#include <array>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct TVersion {
    uint8_t major = 0;
    uint8_t minor = 0;
};

struct THCConfig {
    TVersion hardware{3, 2};
    TVersion firmware{4, 12};
    TVersion database{2, 7}; // reported while the flash carries no database version
    int shortReply = 7;   // bytes of the identity reply actually sent
    int replyDelayMs = 0; // the identify's own answer time
    int eraseMs = 0;      // per sector erased
    int chunkMs = 0;      // per chunk programmed
};

// What the HC does once a command (or a chunk's data) is complete.
struct TReaction {
    std::vector<uint8_t> reply; // may be empty: no reply
    int deviceMs = 0;           // time the chip works before the reply is ready
    int lateMs = 0;             // extra hold from a late= fault
    bool vanish = false;        // the device disappears; nothing else happens
};

struct THCCounters {
    std::array<uint32_t, CommandKindCount> commands{}; // by TCommandKind
    uint32_t sectorsErased = 0;
    uint32_t chunksProgrammed = 0;
    uint64_t deviceMs = 0;
    uint32_t faultsFired = 0;
};

class THandControl {
public:
    using TEventSink = std::function<void(const std::string& event)>;

    THandControl(const THCConfig& config, TFlashDevice& flash, const TFaultPlan& faults,
                 TEventSink events);

    // One byte off the line. True when a command completed; `reaction` then says what
    // the HC does about it.
    bool Receive(uint8_t byte, TReaction& reaction);

    // Power on again after a vanish: waiting for a command, segment 0 selected.
    void PowerOn();

    const THCCounters& Counters() const { return FCounters; }

private:
    enum class TState { Command, SelectArg, EraseArgs, HeaderArgs, Data };

    uint32_t Count(TCommandKind kind) { return ++FCounters.commands[static_cast<int>(kind)]; }
    std::vector<TFault> FaultsFor(TCommandKind kind, uint32_t count);
    // A cut fault aimed at the command of this kind whose first byte just came.
    bool CutHere(TCommandKind kind);
    void ApplyReplyFaults(const std::vector<TFault>& faults, TReaction& reaction);

    void Identify(TReaction& reaction);
    TVersion DatabaseVersion() const;
    void Select(TReaction& reaction);
    void EraseSector(TReaction& reaction);
    void ProgramHeader(TReaction& reaction);
    void ProgramData(TReaction& reaction);

    const THCConfig FConfig;
    TFlashDevice& FFlash;
    const TFaultPlan& FFaults;
    TEventSink FEvent;
    THCCounters FCounters;

    TState FState = TState::Command;
    std::array<uint8_t, 4> FArgs{};
    size_t FArgCount = 0;
    uint32_t FSegment = 0;

    // The chunk being received.
    uint16_t FChunkOffset = 0;
    uint32_t FChunkLength = 0;
    std::vector<uint8_t> FChunk;
    // The cuts that fired, by kind and count: a command cut short is not counted, and
    // its count comes round again after the device is back.
    std::set<std::pair<TCommandKind, uint32_t>> FCutsFired;
};
