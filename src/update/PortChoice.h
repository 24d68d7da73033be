// Which ports the link step tries, from the request: every COM number when
// auto-detecting, else the one the port box names.
#pragma once
#include <string>
#include <vector>

namespace quorvel {

struct UpdateRequest;

namespace PortChoice {
constexpr int FirstScannedPort = 1;
constexpr int LastScannedPort = 255;

// The names to try in order: "COM1".."COM255"; or the one port the box's text
// names (by name: PortNames::portNameFromText; otherwise a device path as it is, or
// "COMn" with the number read after the first three characters: blanks, a
// sign, digits); or nothing when the text names no port. A front end that offers
// its own ports (request.offeredPorts) gets those: all of them when auto-detecting,
// else the one the text names exactly, or none.
std::vector<std::string> portsToTry(const UpdateRequest& request);
} // namespace PortChoice

} // namespace quorvel
