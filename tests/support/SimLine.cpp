/*
 * Sends command bytes through the loader's port and collects the answer until enough bytes have
 * come, time runs out or the port reports a negative count.
 */
#include "SimLine.h"

#include <chrono>

SimLine::SimLine(const std::string& device, int32_t baud) { port.open(device, baud); }

Bytes SimLine::exchange(const Bytes& bytes, size_t expect, int timeoutMs)
{
    port.write(bytes.data(), static_cast<int32_t>(bytes.size()));
    return receive(expect, timeoutMs);
}

Bytes SimLine::receive(size_t expect, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    Bytes got;
    while (got.size() < expect) {
        const int32_t queued = port.bytesWaiting();
        if (queued > 0) {
            Bytes part(std::min(static_cast<size_t>(queued), expect - got.size()));
            const uint32_t read = port.read(part.data(), static_cast<int32_t>(part.size()));
            got.insert(got.end(), part.begin(), part.begin() + read);
            continue;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Queued bytes are taken before the clock is checked, so input already there is returned
        // even with a timeout of 0.
        if (left.count() <= 0 || queued < 0)
            break;
        port.waitForInput(static_cast<int>(left.count()));
    }
    return got;
}

Bytes Cmd::goodStatus(const Bytes& data)
{
    // The sum wraps at 16 bits and goes out low byte first: 128 bytes of 0x12 make 0x0900, so 'P',
    // 00, 09.
    uint16_t sum = 0;
    for (uint8_t byte : data)
        sum = static_cast<uint16_t>(sum + byte);
    return {'P', static_cast<uint8_t>(sum), static_cast<uint8_t>(sum >> 8)};
}
