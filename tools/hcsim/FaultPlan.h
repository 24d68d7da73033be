// Faults injected into the simulated hand control, each aimed at one command by its
// kind and its 1-based count within the run ("D3" is the third chunk's data).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The kinds of exchange a fault can target. D is the data and status of a chunk,
// counted separately from its header P.
enum class CommandKind : uint8_t { I, S, E, P, D };
constexpr int CommandKindCount = 5;
char kindLetter(CommandKind kind);

enum class FaultWhat : uint8_t {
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

struct Fault {
    FaultWhat what = FaultWhat::None;
    CommandKind kind = CommandKind::I;
    uint32_t count = 0; // 1-based
    int lateMs = 0;

    std::string describe() const; // "late=300@D3", as it was given
};

// Parses "WHAT@WHERE". False with a message for a malformed text or a fault that
// makes no sense for the kind (a checksum fault on an identify, say).
bool parseFault(const std::string& text, Fault& fault, std::string& error);

class FaultPlan {
public:
    void add(const Fault& fault) { m_faults.push_back(fault); }
    // The faults aimed at the count'th command of this kind, in the order given.
    std::vector<Fault> faultsFor(CommandKind kind, uint32_t count) const;
    bool empty() const { return m_faults.empty(); }

private:
    std::vector<Fault> m_faults;
};
