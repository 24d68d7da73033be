// The test's end of the line to the simulator, through the loader's own TCOMPort, and
// the command bytes of the HC protocol.
#pragma once
#include "ComPort.h"

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

class SimLine {
public:
    SimLine(const std::string& device, int32_t baud = 115200);
    ~SimLine() { port.Close(); }

    bool IsOpen() const { return port.Enabled(); }
    // Writes `bytes`, then returns what comes back: `expect` bytes, or fewer if they
    // are not all there within `timeoutMs`.
    Bytes Exchange(const Bytes& bytes, size_t expect, int timeoutMs = 1000);
    Bytes Receive(size_t expect, int timeoutMs);

    TCOMPort port;
};

namespace Cmd {
inline Bytes Identify() { return {'I'}; }
inline Bytes Select(uint8_t segment) { return {'S', segment}; }
inline Bytes Erase(uint16_t offset)
{
    return {'E', static_cast<uint8_t>(offset), static_cast<uint8_t>(offset >> 8)};
}
inline Bytes Header(uint16_t length, uint16_t offset)
{
    return {'P', static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
            static_cast<uint8_t>(offset), static_cast<uint8_t>(offset >> 8)};
}
// The status the HC gives for a chunk it programmed: "P" and the 16-bit sum.
Bytes GoodStatus(const Bytes& data);
} // namespace Cmd
