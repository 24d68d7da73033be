// The test's end of the line to the simulator, through the loader's own SerialPort, and
// the command bytes of the HC protocol.
#pragma once
#include "link/SerialPort.h"

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

class SimLine {
public:
    SimLine(const std::string& device, int32_t baud = 115200);
    ~SimLine() { port.close(); }

    bool isOpen() const { return port.isOpen(); }
    // Writes `bytes`, then returns what comes back: `expect` bytes, or fewer if they
    // are not all there within `timeoutMs`.
    Bytes exchange(const Bytes& bytes, size_t expect, int timeoutMs = 1000);
    Bytes receive(size_t expect, int timeoutMs);

    quorvel::SerialPort port;
};

namespace Cmd {
inline Bytes identify() { return {'I'}; }
inline Bytes select(uint8_t segment) { return {'S', segment}; }
inline Bytes erase(uint16_t offset) { return {'E', static_cast<uint8_t>(offset), static_cast<uint8_t>(offset >> 8)}; }
inline Bytes header(uint16_t length, uint16_t offset)
{
    return {'P', static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(offset),
            static_cast<uint8_t>(offset >> 8)};
}
// The status the HC gives for a chunk it programmed: "P" and the 16-bit sum.
Bytes goodStatus(const Bytes& data);
} // namespace Cmd
