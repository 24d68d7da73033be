/*
 * Works out which commands a pass must send and checks recorded traffic against them. The list
 * builders turn a hardware number or a buffer into ordered Command values; judgePass walks the
 * writes of a slice beside such a list, asking judgeAnswer about the replies and limitOf about the
 * time. judgeLink checks the identify exchange without a list, since the number of identifies
 * varies. Nothing is kept between calls, and a judge returns the first fault it finds as text.
 * Time is summed over the whole pass or link, so a slow command can use up what a quick one left.
 */
#include "ProtocolOracle.h"

#include "protocol/HCProtocol.h"

#include <algorithm>
#include <cstdio>

using namespace quorvel;

namespace {
using Kind = LineEvent::Kind;

// Only membership counts here, not order: judgeLink accepts a successful link at one of these
// rates, however the loader got to it.
constexpr int32_t LinkRates[] = {115200, 9600, 38400, 57600};
constexpr double IdentifySecs = 0.5;
constexpr double IdentityQuietSecs = 0.021; // the link's check for silence after 7 bytes
constexpr double EraseSecs = 5.0;
constexpr double HeaderSecs = 2.0;
constexpr double ChecksumSecs = 5.0;
constexpr double PassPauseSecs = 0.1;
// A wait ends on the first poll after its limit; polls are at most 20 ms apart.
constexpr double SlackPerWaitSecs = 0.025;

// Each byte brings its own leading space, so callers append the result straight to a word: {0x49}
// after "write" gives "write 49".
std::string hex(const std::vector<uint8_t>& bytes)
{
    std::string text;
    char pair[4];
    for (uint8_t b : bytes) {
        std::snprintf(pair, sizeof pair, " %02X", b);
        text += pair;
    }
    return text;
}

double seconds(Clock::TimePoint a, Clock::TimePoint b) { return std::chrono::duration<double>(b - a).count(); }

// The bytes the loader read after event `i`, up to its next write, open or close.
std::vector<uint8_t> readsAfter(const std::vector<LineEvent>& events, size_t i)
{
    // The scan is bounded by the whole transcript, not by a slice. That is enough because the
    // first event that is not a read stops it, and a following pass begins with an open.
    std::vector<uint8_t> read;
    for (size_t j = i + 1; j < events.size() && events[j].kind == Kind::Read; ++j)
        read.insert(read.end(), events[j].bytes.begin(), events[j].bytes.end());
    return read;
}

// The positions returned index slice.events itself, not the slice, so they can be compared with
// slice.from and used on events directly.
std::vector<size_t> indicesOf(const TranscriptSlice& slice, Kind kind)
{
    std::vector<size_t> found;
    for (size_t i = slice.from; i < slice.end(); ++i)
        if (slice.events[i].kind == kind)
            found.push_back(i);
    return found;
}

Command select(uint8_t segment) { return {Command::Kind::Select, {'S', segment}}; }
Command erase(uint16_t offset)
{
    // The offset goes out low byte first: 0xC000 becomes 'E' 00 C0.
    return {Command::Kind::Erase, {'E', static_cast<uint8_t>(offset & 0xFF), static_cast<uint8_t>(offset >> 8)}};
}

// What an answer must look like to earn the command its success.
std::string judgeAnswer(const Command& command, const std::vector<uint8_t>& read)
{
    // An empty result means the answer justifies going on. Callers ask only about commands the
    // loader treated as answered, so silence is a fault here.
    switch (command.kind) {
    case Command::Kind::Select:
    case Command::Kind::Header:
        return read.empty() ? "taken without a reply byte" : "";
    case Command::Kind::Erase:
        if (read.size() < 2)
            return "taken with fewer than 2 reply bytes";
        // Only the second byte decides; the first may have any value.
        return read[1] == '0' ? "" : "taken though the second reply byte is not '0'";
    case Command::Kind::Data: {
        const auto p = std::find(read.begin(), read.end(), uint8_t{'P'});
        // The search for 'C' stops at the first 'P', because a checksum byte after it may happen
        // to be 0x43 as well. Without a 'P' the whole reply is searched.
        if (std::find(read.begin(), p, uint8_t{'C'}) != p)
            return "taken after a 'C' status";
        if (p == read.end() || read.end() - p < 3)
            return "taken without 'P' and two checksum bytes";
        // The sum arrives low byte first: 'P' 34 12 reads as 0x1234.
        const auto sum = static_cast<uint16_t>(p[1] | p[2] << 8);
        return sum == command.sum ? "" : "taken with a wrong checksum";
    }
    }
    return "unknown command";
}

// Gives the longest time one command may take, without polling slack. For data it grows with the
// reply: 3 bytes read allow four patient waits plus the 5 s for the checksum.
double limitOf(const Command& command, double selectSecs, size_t bytesRead)
{
    switch (command.kind) {
    case Command::Kind::Select:
        return selectSecs;
    case Command::Kind::Erase:
        return EraseSecs;
    case Command::Kind::Header:
        return HeaderSecs;
    case Command::Kind::Data:
        // Every status byte may take the patient wait; only bytes that came count.
        return HCProtocol::AckPatientSecs * static_cast<double>(bytesRead + 1) + ChecksumSecs;
    }
    return 0;
}
} // namespace

std::vector<Command> programEraseCommands()
{
    std::vector<Command> commands;
    // Six segments with a select and an erase each make 12 commands; each select must come before
    // the erase that relies on it.
    for (uint8_t segment = 0; segment <= 5; ++segment) {
        commands.push_back(select(segment));
        commands.push_back(erase(0xC000));
    }
    return commands;
}

std::vector<Command> databaseEraseCommands(int hardwareMajor)
{
    // Last segment erased with a single command; the one above it is erased in four parts.
    // Hardware 3 gets segments 6 to 14 and then 15, 23 commands in all; hardware 4 and 6 get 6 to
    // 30 and then 31, 55 commands.
    int lastFull = 0;
    if (hardwareMajor == 3)
        lastFull = 14;
    else if (hardwareMajor == 4 || hardwareMajor == 6)
        lastFull = 30;
    else
        return {};
    std::vector<Command> commands;
    for (int segment = 6; segment <= lastFull; ++segment) {
        commands.push_back(select(static_cast<uint8_t>(segment)));
        commands.push_back(erase(0xC000));
    }
    // One select serves the four erases that follow, as they share the segment.
    commands.push_back(select(static_cast<uint8_t>(lastFull + 1)));
    constexpr uint16_t TopSectors[] = {0x4000, 0x9000, 0xB000, 0xE000};
    for (uint16_t offset : TopSectors)
        commands.push_back(erase(offset));
    return commands;
}

ExpectedBlockWrite expectBlockWrite(const BlockWriteInput& input)
{
    ExpectedBlockWrite expected;
    if (input.buffer.empty()) {
        expected.nothingToDo = true;
        return expected;
    }
    expected.padded = input.buffer;
    // An odd buffer gets one 0xFF, so every chunk below has an even length: 3 bytes become 4.
    if (expected.padded.size() % 2)
        expected.padded.push_back(0xFF);
    // The select is expected even when every chunk turns out blank, so a buffer of only 0xFF
    // yields this one command and not an empty list.
    expected.commands.push_back(select(static_cast<uint8_t>(input.segment & 0xFF)));
    for (size_t at = 0; at < expected.padded.size(); at += 128) {
        const size_t n = std::min<size_t>(128, expected.padded.size() - at);
        const auto first = expected.padded.begin() + static_cast<std::ptrdiff_t>(at);
        // A blank chunk gets neither header nor data. The next address is still right because it
        // is computed from the chunk's position, not from what was sent.
        if (std::all_of(first, first + static_cast<std::ptrdiff_t>(n), [](uint8_t b) { return b == 0xFF; }))
            continue;
        // With offset 0x8000 the second chunk (at = 0x80) is addressed 0x8080; a full chunk's
        // header is then 'P' 80 00 80 80.
        const auto address = static_cast<uint16_t>(input.offset + at);
        expected.commands.push_back({Command::Kind::Header,
                                     {'P', static_cast<uint8_t>(n & 0xFF), static_cast<uint8_t>(n >> 8),
                                      static_cast<uint8_t>(address & 0xFF), static_cast<uint8_t>(address >> 8)}});
        // The sum covers the data bytes only, not the header. 128 bytes of 0xFF add up to 32640,
        // so a chunk cannot overflow the 16 bits.
        Command data{Command::Kind::Data, {first, first + static_cast<std::ptrdiff_t>(n)}};
        for (uint8_t b : data.bytes)
            data.sum = static_cast<uint16_t>(data.sum + b);
        expected.commands.push_back(std::move(data));
    }
    return expected;
}

std::string judgeLink(const TranscriptSlice& slice, const LinkFacts& facts)
{
    const auto& events = slice.events;
    if (facts.portOpen)
        return "the link step left the port open";
    const auto writes = indicesOf(slice, Kind::Write);
    double allowed = 0;
    for (size_t w : writes) {
        if (events[w].bytes != std::vector<uint8_t>{'I'})
            return "the link step sent" + hex(events[w].bytes) + ", not an identify";
        // Each identify earns 0.571 s: 0.5 s for the answer, 0.021 s for the silence check and
        // slack for both waits.
        allowed += IdentifySecs + IdentityQuietSecs + 2 * SlackPerWaitSecs;
    }
    // An empty slice has no first or last event to measure between. Otherwise three identifies
    // allow 1.713 s plus one more slack.
    if (slice.from < slice.end()) {
        const double took = seconds(events[slice.from].at, events[slice.end() - 1].at);
        if (took > allowed + SlackPerWaitSecs)
            return "the link step took " + std::to_string(took) + " s for " + std::to_string(writes.size()) +
                   " identifies";
    }
    // A failed link owes nothing beyond a closed port, pure identifies and the time limit; the
    // checks below apply to a success.
    if (!facts.result)
        return {};

    // Success: the last identify sent was answered by the 7 bytes of the identity,
    // on the port and at the rate the loader keeps.
    if (writes.empty() || !events[writes.back()].delivered)
        return "linked without an identify reaching the device";
    const auto read = readsAfter(events, writes.back());
    if (read.size() < 7)
        return "linked on a reply of " + std::to_string(read.size()) + " bytes";
    // Only the first seven bytes are compared, so a longer reply still passes if it starts with
    // the kept identity.
    if (!std::equal(facts.identity.begin(), facts.identity.end(), read.begin()))
        return "the identity is not the one read";
    // Byte 1 is the low half and byte 2 the high half: 02 03 gives 770.
    if (facts.hardwareVersion != read[1] + 256u * read[2])
        return "HardwareVersion does not come from the identity";
    const LineEvent* open = nullptr;
    // Walks back from the last identify to the nearest open, since earlier opens may have tried
    // other devices or rates. The decrement inside the condition lets the loop reach slice.from
    // itself without the unsigned index wrapping.
    for (size_t i = writes.back(); i-- > slice.from;)
        if (events[i].kind == Kind::Open) {
            open = &events[i];
            break;
        }
    if (!open || open->device != facts.deviceName || open->baud != facts.baudRate)
        return "the port keeps another device or rate than the one that answered";
    if (std::find(std::begin(LinkRates), std::end(LinkRates), facts.baudRate) == std::end(LinkRates))
        return "linked at a rate the HC never uses";
    return {};
}

std::string judgePass(const TranscriptSlice& slice, const std::vector<Command>& expected, double selectSecs,
                      bool result, bool portOpen)
{
    const auto& events = slice.events;
    if (portOpen)
        return "the pass left the port open";
    const auto opens = indicesOf(slice, Kind::Open);
    const auto closes = indicesOf(slice, Kind::Close);
    // With no commands expected, even an open is a fault, and the pass must still report success.
    if (expected.empty()) {
        if (slice.from != slice.end())
            return "a pass with nothing to do used the port";
        return result ? "" : "a pass with nothing to do failed";
    }
    // Later lines rely on this check: opens[0] and closes[0] exist, and the event before the close
    // lies inside the slice.
    if (opens.size() != 1 || closes.size() != 1 || opens[0] != slice.from || closes[0] != slice.end() - 1)
        return "the pass did not open the port once at its start and close it once at its end";
    // The pause is measured from the last event before the close. A vanished device is exempt, as
    // its port closes at once.
    if (!events[closes[0]].vanished && seconds(events[closes[0] - 1].at, events[closes[0]].at) < PassPauseSecs)
        return "the port closed without the 100 ms pause";

    const auto writes = indicesOf(slice, Kind::Write);
    // Keeps expected[k] in range in the loop below.
    if (writes.size() > expected.size())
        return "the pass sent more commands than there are";
    double allowed = PassPauseSecs;
    for (size_t k = 0; k < writes.size(); ++k) {
        const auto& sent = events[writes[k]];
        if (sent.bytes != expected[k].bytes)
            return "command " + std::to_string(k) + " was" + hex(sent.bytes) + " instead of" + hex(expected[k].bytes);
        const auto read = readsAfter(events, writes[k]);
        // Each command sent adds its limit and two slacks, whether answered or not; an erase adds
        // 5.05 s.
        allowed += limitOf(expected[k], selectSecs, read.size()) + 2 * SlackPerWaitSecs;
        // Every command sent before the last one was taken by the loader as answered.
        const bool taken = k + 1 < writes.size() || result;
        // The last command of a failed pass is not judged by its answer, since that may be what
        // made the pass fail. Its bytes and its time still count.
        if (taken) {
            if (!sent.delivered)
                return "command " + std::to_string(k) + " was taken though it never reached the device";
            if (std::string why = judgeAnswer(expected[k], read); !why.empty())
                return "command " + std::to_string(k) + hex(sent.bytes) + " " + why + ":" + hex(read);
        }
    }
    // A failed pass may stop after any number of commands, but a success needs the full list.
    if (result && writes.size() != expected.size())
        return "success after " + std::to_string(writes.size()) + " of " + std::to_string(expected.size()) +
               " commands";
    const double took = seconds(events[opens[0]].at, events[closes[0]].at);
    if (took > allowed)
        return "the pass took " + std::to_string(took) + " s, allowed " + std::to_string(allowed) + " s";
    return {};
}

std::string describeTranscript(const TranscriptSlice& slice)
{
    std::string text;
    const auto& events = slice.events;
    if (slice.from >= slice.end())
        return "(nothing on the line)\n";
    // Times are printed in seconds from the slice's first event, so that event shows 0.000.
    const auto start = events[slice.from].at;
    for (size_t i = slice.from; i < slice.end(); ++i) {
        const auto& e = events[i];
        char head[64];
        std::snprintf(head, sizeof head, "%9.3f ", seconds(start, e.at));
        text += head;
        switch (e.kind) {
        case Kind::Open:
            text += "open " + e.device + " " + std::to_string(e.baud);
            break;
        case Kind::Close:
            text += e.vanished ? "close (the device had vanished)" : "close";
            break;
        case Kind::Write:
            text += std::string(e.delivered ? "write" : "write (failed)") + hex(e.bytes);
            break;
        case Kind::Read:
            text += "read" + hex(e.bytes);
            break;
        }
        text += "\n";
    }
    return text;
}
