/*
 * Interprets the hand control's command bytes one at a time and turns each completed command into
 * a Reaction. receive() is a state machine: a command byte picks the state that gathers its
 * arguments, and the handler run on the last one fills in the reply, works on the flash and lets
 * planned faults bend the outcome. Programming takes two rounds, since an accepted header moves
 * the machine to Data and the chunk that follows is what gets written. Erase and program both act
 * on the segment left by the last select, so the order of commands matters.
 */
#include "HandControl.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr uint8_t CmdIdentify = 0x49;   // "I"
constexpr uint8_t CmdSelect = 0x53;     // "S"
constexpr uint8_t CmdErase = 0x45;      // "E"
constexpr uint8_t CmdProgram = 0x50;    // "P"
constexpr uint8_t StatusOK = 0x30;      // "0", second byte of an erase reply
constexpr uint8_t StatusRefused = 0x31; // "1"
constexpr uint8_t StatusFailed = 0x43;  // "C", a chunk not programmed
constexpr uint32_t MaxChunk = 128;      // the HC's receive buffer

// Text beyond 95 characters is cut off. Arguments the pattern does not use are passed all the
// same, which printf permits.
std::string format(const char* pattern, unsigned a, unsigned b = 0, unsigned c = 0)
{
    char text[96];
    std::snprintf(text, sizeof text, pattern, a, b, c);
    return text;
}

bool has(const std::vector<Fault>& faults, FaultWhat what)
{
    return std::any_of(faults.begin(), faults.end(), [what](const Fault& fault) { return fault.what == what; });
}

} // namespace

// The flash and the fault plan are held by reference and must outlive this object; the
// configuration is copied.
HandControl::HandControl(const HCConfig& config, FlashDevice& flash, const FaultPlan& faults, EventSink events)
    : m_config(config), m_flash(flash), m_faults(faults), m_event(std::move(events))
{
}

// The counters and the cuts already fired survive, so fault counts run on across a power cycle.
// The chunk's offset and length need no reset: only an accepted header leads to Data, and it sets
// both.
void HandControl::powerOn()
{
    m_state = State::Command;
    m_argCount = 0;
    m_segment = 0;
    m_chunk.clear();
}

bool HandControl::receive(uint8_t byte, Reaction& reaction)
{
    // Clears what a reused object still holds, so a false return leaves a blank reaction.
    reaction = Reaction{};
    switch (m_state) {
    case State::Command:
        // Completed commands leave the count where it ended; without this reset the next arguments
        // would be stored past their places in m_args.
        m_argCount = 0;
        switch (byte) {
        case CmdIdentify:
            identify(reaction);
            return true;
        case CmdSelect:
            m_state = State::SelectArg;
            break;
        case CmdErase:
            m_state = State::EraseArgs;
            break;
        case CmdProgram:
            m_state = State::HeaderArgs;
            break;
        default:
            m_event(format("unknown %02X", byte));
            return false;
        }
        // The state just set tells which command began. After a cut it stays at the argument stage
        // until powerOn(). Identify has no such check, being complete with its single byte.
        reaction.vanish = cutHere(m_state == State::SelectArg   ? CommandKind::S
                                  : m_state == State::EraseArgs ? CommandKind::E
                                                                : CommandKind::P);
        return reaction.vanish;
    case State::SelectArg:
        m_args[0] = byte;
        m_state = State::Command;
        select(reaction);
        return true;
    case State::EraseArgs:
        m_args[m_argCount++] = byte;
        if (m_argCount < 2)
            return false;
        m_state = State::Command;
        eraseSector(reaction);
        return true;
    case State::HeaderArgs:
        m_args[m_argCount++] = byte;
        if (m_argCount < 4)
            return false;
        // Must come before the handler: programHeader() moves the state on to Data when it
        // accepts, and resetting it afterwards would undo that.
        m_state = State::Command;
        programHeader(reaction);
        return true;
    case State::Data:
        // An empty chunk means this is the first data byte, the only point where a cut can hit the
        // data. The byte is then not stored.
        if (m_chunk.empty() && cutHere(CommandKind::D)) {
            reaction.vanish = true;
            return true;
        }
        m_chunk.push_back(byte);
        if (m_chunk.size() < m_chunkLength)
            return false;
        m_state = State::Command;
        programData(reaction);
        return true;
    }
    return false;
}

// `count` already includes the command at hand, because the handlers call commandCount() first.
// Each fault is logged and counted here, before its effect is applied.
std::vector<Fault> HandControl::faultsFor(CommandKind kind, uint32_t count)
{
    std::vector<Fault> faults = m_faults.faultsFor(kind, count);
    // A cut fires on the command's first byte (cutHere), never once it is complete.
    std::erase_if(faults, [](const Fault& fault) { return fault.what == FaultWhat::Cut; });
    for (const auto& fault : faults) {
        m_event("fault " + fault.describe());
        ++m_counters.faultsFired;
    }
    return faults;
}

bool HandControl::cutHere(CommandKind kind)
{
    // The command is not counted until it completes, so this looks one ahead. With two erases
    // done, the third is checked as 3; if it is cut, the counter stays at 2 and the retry is 3
    // again, which m_cutsFired then lets through.
    const uint32_t count = m_counters.commands[static_cast<int>(kind)] + 1;
    for (const auto& fault : m_faults.faultsFor(kind, count)) {
        // The order of the two tests matters: only cuts may be entered in the set, and insert()
        // reports false for one that has fired before.
        if (fault.what != FaultWhat::Cut || !m_cutsFired.insert({kind, count}).second)
            continue;
        m_event("fault " + fault.describe());
        ++m_counters.faultsFired;
        return true;
    }
    return false;
}

// The faults that shape any reply; the command's own ones were applied before.
void HandControl::applyReplyFaults(const std::vector<Fault>& faults, Reaction& reaction)
{
    // Faults apply in list order: None followed by Extra leaves a lone 0x00, while Extra followed
    // by None leaves nothing. Several Late faults add up.
    for (const auto& fault : faults) {
        switch (fault.what) {
        case FaultWhat::None:
            reaction.reply.clear();
            break;
        case FaultWhat::Short:
            if (!reaction.reply.empty())
                reaction.reply.pop_back();
            break;
        case FaultWhat::Extra:
            reaction.reply.push_back(0x00);
            break;
        case FaultWhat::Late:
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
Version HandControl::databaseVersion() const
{
    constexpr uint32_t At = 0x7FFF0;
    const auto& flash = m_flash.Bytes();
    // The size is tested first to keep both reads in bounds. Only FF FF counts as erased; the
    // bytes 07 02 give version 2.7.
    if (flash.size() < At + 2 || (flash[At] == 0xFF && flash[At + 1] == 0xFF))
        return m_config.database;
    return Version{flash[At + 1], flash[At]};
}

void HandControl::identify(Reaction& reaction)
{
    const uint32_t count = commandCount(CommandKind::I);
    m_event("cmd I");
    const auto faults = faultsFor(CommandKind::I, count);
    if (has(faults, FaultWhat::Vanish)) {
        reaction.vanish = true;
        return;
    }
    reaction.reply = {0x00,
                      m_config.hardware.minor,
                      m_config.hardware.major,
                      m_config.firmware.minor,
                      m_config.firmware.major,
                      databaseVersion().minor,
                      databaseVersion().major};
    // Clamping means resize() can only shorten: 3 sends the first three bytes, 0 sends no reply
    // and 9 still sends seven.
    reaction.reply.resize(static_cast<size_t>(std::clamp(m_config.shortReply, 0, 7)));
    reaction.deviceMs = m_config.replyDelayMs;
    // Byte 0 is not part of the identity: a loader must not look at it.
    if (has(faults, FaultWhat::Wrong) && !reaction.reply.empty())
        reaction.reply[0] ^= 0xFF;
    applyReplyFaults(faults, reaction);
}

void HandControl::select(Reaction& reaction)
{
    const uint32_t count = commandCount(CommandKind::S);
    m_event(format("cmd S %02X", m_args[0]));
    const auto faults = faultsFor(CommandKind::S, count);
    if (has(faults, FaultWhat::Vanish)) {
        reaction.vanish = true;
        return;
    }
    // A segment beyond the chip is taken without complaint; the erase or the
    // program that follows is refused.
    m_segment = m_args[0];
    reaction.reply = {CmdSelect};
    // The echo becomes 0xAC instead of 0x53, but the segment has been selected all the same.
    if (has(faults, FaultWhat::Wrong))
        reaction.reply[0] ^= 0xFF;
    applyReplyFaults(faults, reaction);
}

void HandControl::eraseSector(Reaction& reaction)
{
    // Low byte first: the arguments 34 12 give 0x1234.
    const auto offset = static_cast<uint16_t>(m_args[0] | m_args[1] << 8);
    const uint32_t count = commandCount(CommandKind::E);
    m_event(format("cmd E %04X", offset));
    const auto faults = faultsFor(CommandKind::E, count);
    if (has(faults, FaultWhat::Vanish)) {
        reaction.vanish = true;
        return;
    }
    // A Wrong fault answers as a refusal does and leaves the flash untouched. Neither kind of
    // refusal adds device time.
    if (has(faults, FaultWhat::Wrong)) {
        reaction.reply = {CmdErase, StatusRefused};
    } else if (!m_flash.hasSegment(m_segment)) {
        m_event(format("refuse erase seg=%02X", m_segment));
        reaction.reply = {CmdErase, StatusRefused};
    } else {
        const auto sector = m_flash.erase(m_segment, offset);
        m_event(format("erase seg=%02X off=%04X size=%X", m_segment, sector.offset, sector.size));
        ++m_counters.sectorsErased;
        // The counter keeps the running total for the summary, while the reaction carries this one
        // erase's time to the loop.
        m_counters.deviceMs += static_cast<uint64_t>(m_config.eraseMs);
        reaction.deviceMs = m_config.eraseMs;
        reaction.reply = {CmdErase, StatusOK};
    }
    applyReplyFaults(faults, reaction);
}

void HandControl::programHeader(Reaction& reaction)
{
    const uint32_t length = m_args[0] | m_args[1] << 8;
    const auto offset = static_cast<uint16_t>(m_args[2] | m_args[3] << 8);
    const uint32_t count = commandCount(CommandKind::P);
    m_event(format("cmd P len=%u off=%04X", length, offset));
    const auto faults = faultsFor(CommandKind::P, count);
    if (has(faults, FaultWhat::Vanish)) {
        reaction.vanish = true;
        return;
    }
    // A header the HC did not answer is one it did not take: it waits for a command
    // again, not for data the loader will never send.
    if (has(faults, FaultWhat::None) || has(faults, FaultWhat::Short))
        return;

    // The HC programs 16-bit words from a 128-byte buffer.
    if (length == 0 || length > MaxChunk || length % 2 != 0) {
        // The state is still Command here, so data sent in spite of the refusal would be read as
        // commands. Lengths such as 0, 3 and 130 end up here.
        m_event(format("refuse len=%u", length));
        reaction.reply = {StatusFailed};
    } else {
        // Segment and range are not checked yet; programData() refuses them once the data is in. A
        // Wrong fault spoils only the echo (0x50 becomes 0xAF), and the machine waits for data
        // regardless.
        m_state = State::Data;
        m_chunkOffset = offset;
        m_chunkLength = length;
        m_chunk.clear();
        reaction.reply = {CmdProgram};
        if (has(faults, FaultWhat::Wrong))
            reaction.reply[0] ^= 0xFF;
    }
    applyReplyFaults(faults, reaction);
}

void HandControl::programData(Reaction& reaction)
{
    // A full chunk of 128 bytes of 0xFF sums to 0x7F80, so the 16 bits never overflow.
    uint16_t sum = 0;
    for (uint8_t byte : m_chunk)
        sum = static_cast<uint16_t>(sum + byte);
    const uint32_t count = commandCount(CommandKind::D);
    m_event(format("data len=%u sum=%04X", m_chunkLength, sum));
    const auto faults = faultsFor(CommandKind::D, count);
    if (has(faults, FaultWhat::Vanish)) {
        reaction.vanish = true;
        return;
    }

    // A sum of 0x0123 goes out as 50 23 01.
    auto status = [&reaction](uint16_t value) {
        reaction.reply = {CmdProgram, static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8)};
    };
    // Faults are tested before the flash is touched, so C and BadSum both leave the chunk
    // unprogrammed, and C wins if both are planned. BadSum still has the shape of a success:
    // 0x0123 is reported as 0xFEDC.
    if (has(faults, FaultWhat::C)) {
        reaction.reply = {StatusFailed};
    } else if (has(faults, FaultWhat::BadSum)) {
        status(static_cast<uint16_t>(~sum));
    } else if (!m_flash.hasSegment(m_segment)) {
        m_event(format("refuse program seg=%02X", m_segment));
        reaction.reply = {StatusFailed};
    } else if (m_chunkOffset + m_chunkLength > FlashDevice::SegmentSize) {
        // The end is computed in 32 bits, so 0xFFC0 + 0x80 gives 0x10040 and does not wrap to
        // 0x40.
        m_event(format("refuse range off=%04X len=%u", m_chunkOffset, m_chunkLength));
        reaction.reply = {StatusFailed};
    } else if (!m_flash.program(m_segment, m_chunkOffset, m_chunk.data(), m_chunkLength)) {
        m_event(format("refuse unerased seg=%02X off=%04X len=%u", m_segment, m_chunkOffset, m_chunkLength));
        reaction.reply = {StatusFailed};
    } else {
        ++m_counters.chunksProgrammed;
        m_counters.deviceMs += static_cast<uint64_t>(m_config.chunkMs);
        reaction.deviceMs = m_config.chunkMs;
        status(sum);
    }
    // XON/XOFF from a confused adapter, ahead of the status.
    if (has(faults, FaultWhat::Noise))
        reaction.reply.insert(reaction.reply.begin(), {0x11, 0x13});
    // Runs after the noise went in, so Short takes the sum's high byte and leaves 11 13 50 and the
    // low byte.
    applyReplyFaults(faults, reaction);
}
