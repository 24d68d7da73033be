// The texts the loader shows. They are the hand control's documented messages:
// support and users' notes quote them, so they stay exactly as written.
#pragma once
#include <string>

namespace quorvel {

namespace Msg {
inline constexpr const char* Trying = "Trying to connect to a Quorvel hand control...";
inline constexpr const char* NoHC = "Can not connect to a Quorvel hand control.";
inline constexpr const char* FileOpenError = "File open error.";
inline constexpr const char* NotValidFile = "Not a valid Quorvel firmware file.";
// An image made for another hardware than the HC's, by their major numbers.
inline std::string wrongHardware(int imageHardware, int hcHardware)
{
    return "Version " + std::to_string(imageHardware) + ".xx firmware does not work on version " +
           std::to_string(hcHardware) + ".xx hardware.";
}
// Not among the HC's own texts: a file too short for the header reads, or a read error.
inline constexpr const char* CannotRead = "Can not read the firmware file.";
inline constexpr const char* UpdateFailed = "Firmware update failed. Cycle power to Quorvel and try again!";
inline constexpr const char* Erasing = "Erasing flash ROM";
inline constexpr const char* Complete = "Update Complete.";
inline constexpr const char* PoorPort =
    "Low-throughput USB-to-Serial adapter is sending buffered data. Please be patient.";
} // namespace Msg

} // namespace quorvel
