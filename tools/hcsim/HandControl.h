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

struct Version {
    uint8_t major = 0;
    uint8_t minor = 0;
};

struct HCConfig {
    Version hardware{3, 2};
    Version firmware{4, 12};
    Version database{2, 7}; // reported while the flash carries no database version
    int shortReply = 7;     // bytes of the identity reply actually sent
    int replyDelayMs = 0;   // the identify's own answer time
    int eraseMs = 0;        // per sector erased
    int chunkMs = 0;        // per chunk programmed
};

// What the HC does once a command (or a chunk's data) is complete.
struct Reaction {
    std::vector<uint8_t> reply; // may be empty: no reply
    int deviceMs = 0;           // time the chip works before the reply is ready
    int lateMs = 0;             // extra hold from a late= fault
    bool vanish = false;        // the device disappears; nothing else happens
};

struct HCCounters {
    std::array<uint32_t, CommandKindCount> commands{}; // by CommandKind
    uint32_t sectorsErased = 0;
    uint32_t chunksProgrammed = 0;
    uint64_t deviceMs = 0;
    uint32_t faultsFired = 0;
};

class HandControl {
public:
    using EventSink = std::function<void(const std::string& event)>;

    HandControl(const HCConfig& config, FlashDevice& flash, const FaultPlan& faults, EventSink events);

    // One byte off the line. True when a command completed; `reaction` then says what
    // the HC does about it.
    bool receive(uint8_t byte, Reaction& reaction);

    // Power on again after a vanish: waiting for a command, segment 0 selected.
    void powerOn();

    const HCCounters& counters() const { return m_counters; }

private:
    enum class State { Command, SelectArg, EraseArgs, HeaderArgs, Data };

    uint32_t commandCount(CommandKind kind) { return ++m_counters.commands[static_cast<int>(kind)]; }
    std::vector<Fault> faultsFor(CommandKind kind, uint32_t count);
    // A cut fault aimed at the command of this kind whose first byte just came.
    bool cutHere(CommandKind kind);
    void applyReplyFaults(const std::vector<Fault>& faults, Reaction& reaction);

    void identify(Reaction& reaction);
    Version databaseVersion() const;
    void select(Reaction& reaction);
    void eraseSector(Reaction& reaction);
    void programHeader(Reaction& reaction);
    void programData(Reaction& reaction);

    const HCConfig m_config;
    FlashDevice& m_flash;
    const FaultPlan& m_faults;
    EventSink m_event;
    HCCounters m_counters;

    State m_state = State::Command;
    std::array<uint8_t, 4> m_args{};
    size_t m_argCount = 0;
    uint32_t m_segment = 0;

    // The chunk being received.
    uint16_t m_chunkOffset = 0;
    uint32_t m_chunkLength = 0;
    std::vector<uint8_t> m_chunk;
    // The cuts that fired, by kind and count: a command cut short is not counted, and
    // its count comes round again after the device is back.
    std::set<std::pair<CommandKind, uint32_t>> m_cutsFired;
};
