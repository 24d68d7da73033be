// The identity run-wine-tests.sh gives the simulated hand control (--hardware 3.02
// --firmware 4.12 --database 2.07), as its 7-byte reply and as the version report.
#pragma once
#include <array>
#include <cstdint>

inline constexpr std::array<uint8_t, 7> SimIdentityReply = {0x00, 0x02, 0x03, 0x0C, 0x04, 0x07, 0x02};
inline constexpr const char* SimVersionReport = "Hardware:3.02   Firmware:4.12   Database:2.07";
