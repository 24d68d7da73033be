// The fuzzer's judges. Each takes the part of the line's transcript that one protocol
// procedure produced and what the procedure returned, and says what is wrong with it:
// an empty text when nothing is. They know the protocol from its own rules, not from
// the loader's code: the commands that must go out, in order, the answers that alone
// earn a success, and how long each wait may last.
#pragma once
#include "ScriptedLine.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct TranscriptSlice {
    const std::vector<LineEvent>& events;
    size_t from;          // the procedure's first event
    size_t to = SIZE_MAX; // one past its last; SIZE_MAX: the end of the transcript

    size_t end() const { return std::min(to, events.size()); }
};

struct Command {
    enum class Kind { Select, Erase, Header, Data };
    Kind kind;
    std::vector<uint8_t> bytes;
    uint16_t sum = 0; // Data: the 16-bit sum the HC must return after "P"
};

// An erase pass: "S" seg and "E" off for segments 0..5.
std::vector<Command> programEraseCommands();
// Segments 6 up to the top, then the top segment's four sectors, for hardware 3, 4
// and 6; empty for any other hardware (nothing may be sent then).
std::vector<Command> databaseEraseCommands(int hardwareMajor);

// A block write: its bytes, segment and offset.
struct BlockWriteInput {
    std::vector<uint8_t> buffer;
    uint8_t segment;
    uint16_t offset;
};
struct ExpectedBlockWrite {
    bool nothingToDo = false;    // no port, no bytes, result true
    std::vector<uint8_t> padded; // the buffer with its odd-length pad
    std::vector<Command> commands;
};
ExpectedBlockWrite expectBlockWrite(const BlockWriteInput& input);

struct LinkFacts {
    bool result;
    std::array<uint8_t, 7> identity;
    uint32_t hardwareVersion;
    std::string deviceName;
    int32_t baudRate;
    bool portOpen;
};
std::string judgeLink(const TranscriptSlice& slice, const LinkFacts& facts);

// One erase pass or one block write. `selectSecs` is the select's time limit there.
std::string judgePass(const TranscriptSlice& slice, const std::vector<Command>& expected, double selectSecs,
                      bool result, bool portOpen);

// The transcript as text, for a report.
std::string describeTranscript(const TranscriptSlice& slice);
