// Which ports the link step tries, from the request: every COM number when
// auto-detecting, else the one the port box names.
#pragma once
#include <string>
#include <vector>

struct TUpdateRequest;

namespace PortChoice {
constexpr int FirstScannedPort = 1;
constexpr int LastScannedPort = 255;

// The names to try in order: "COM1".."COM255", the box's "COMn" (its number as
// StrToInt reads it: blanks, a sign, digits), a device path as it is, or nothing
// when the box names no port.
std::vector<std::string> PortsToTry(const TUpdateRequest& request);
} // namespace PortChoice
