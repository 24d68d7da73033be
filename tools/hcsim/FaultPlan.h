// Faults injected into the simulated hand control, each aimed at one command by its
// kind and its 1-based count within the run ("D3" is the third chunk's data).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The kinds of exchange a fault can target. D is the data and status of a chunk,
// counted separately from its header P.
enum class TCommandKind : uint8_t { I, S, E, P, D };
constexpr int CommandKindCount = 5;
char KindLetter(TCommandKind kind);

enum class TFaultWhat : uint8_t {
    None,   // no reply at all
    Short,  // the reply one byte short
    Extra,  // the reply and one byte more
    Wrong,  // E: "E","1"; I/S/P: one reply byte changed
    C,      // D: status "C"
    BadSum, // D: "P" with a wrong sum, nothing programmed
    Noise,  // D: 0x11 0x13 ahead of the "P" status
    Late,   // the reply comes lateMs later than it would
    Vanish, // the device disappears as the command arrives
    Cut,    // the device disappears after the command's first byte, before the rest
};

struct TFault {
    TFaultWhat what = TFaultWhat::None;
    TCommandKind kind = TCommandKind::I;
    uint32_t count = 0; // 1-based
    int lateMs = 0;

    std::string Describe() const; // "late=300@D3", as it was given
};

// Parses "WHAT@WHERE". False with a message for a malformed text or a fault that
// makes no sense for the kind (a checksum fault on an identify, say).
bool ParseFault(const std::string& text, TFault& fault, std::string& error);

class TFaultPlan {
public:
    void Add(const TFault& fault) { FFaults.push_back(fault); }
    // The faults aimed at the count'th command of this kind, in the order given.
    std::vector<TFault> For(TCommandKind kind, uint32_t count) const;
    bool Empty() const { return FFaults.empty(); }

private:
    std::vector<TFault> FFaults;
};
