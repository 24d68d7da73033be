// The port's time-outs, the same on every platform: a read ends 30 ms after its last
// byte, or 500 ms + 2 ms per byte asked after its start; a write may take 30 ms + 2 ms
// per byte. The protocol only reads what it has already seen counted in the receive
// queue, so these limits are reached only when the line fails.
#pragma once

namespace quorvel {

namespace SerialTimeouts {
inline constexpr int ReadIntervalMs = 30;
inline constexpr int ReadTotalConstantMs = 500;
inline constexpr int ReadTotalPerByteMs = 2;
inline constexpr int WriteTotalConstantMs = 30;
inline constexpr int WriteTotalPerByteMs = 2;
} // namespace SerialTimeouts

} // namespace quorvel
