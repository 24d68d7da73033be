/*
 * Builds the status line as plain strings from a Status, keeping no state between calls. The kind
 * selects a fixed message, the version report or the percentage, which is worked out in whole
 * hundredths and only then split into digits around the caller's separator.
 */
#include "messages/StatusText.h"
#include "messages/Messages.h"

#include <cinttypes>
#include <cstdio>

namespace quorvel {

namespace {
std::string versionPair(const char* label, int major, int minor) { return label + versionNumber(major, minor); }
} // namespace

std::string versionReport(const HCIdentity& identity)
{
    return versionPair("Hardware:", identity.hardwareMajor(), identity.hardwareMinor()) + "   " +
           versionPair("Firmware:", identity.firmwareMajor(), identity.firmwareMinor()) + "   " +
           versionPair("Database:", identity.reply[6], identity.reply[5]);
}

int64_t progressHundredths(int32_t bytesSent, int32_t totalBytes)
{
    // Rounded half away from zero, as the "0.00" pattern does.
    const int64_t sent = bytesSent;
    // Doubling both sides lets half a unit be added in integers: 1 of 32 gives (20000 + 32) / 64 =
    // 313, shown as 3.13%. Division truncates toward zero, so a negative count subtracts the half.
    return (sent * 10000 * 2 + (sent >= 0 ? totalBytes : -totalBytes)) / (2 * int64_t{totalBytes});
}

std::string progressText(int32_t bytesSent, int32_t totalBytes, char decimalSeparator)
{
    // Keeps a zero total away from the division.
    if (totalBytes <= 0)
        return {};
    int64_t hundredths = progressHundredths(bytesSent, totalBytes);
    // The sign is kept apart because -50 / 100 is 0, which would lose the minus of -0.50%.
    const char* sign = hundredths < 0 ? "-" : "";
    if (hundredths < 0)
        hundredths = -hundredths;
    char text[48];
    std::snprintf(text, sizeof text, "%s%" PRId64 "%c%02" PRId64 "%%", sign, hundredths / 100, decimalSeparator,
                  hundredths % 100);
    return text;
}

std::string statusText(const Status& status, char decimalSeparator)
{
    switch (status.kind) {
    case StatusKind::Cleared:
        return {};
    case StatusKind::Connecting:
        return Msg::Trying;
    case StatusKind::Erasing:
        return Msg::Erasing;
    case StatusKind::Progress:
        return progressText(status.bytesSent, status.totalBytes, decimalSeparator);
    case StatusKind::Done:
        return Msg::Complete;
    case StatusKind::Versions:
        return versionReport(status.identity);
    }
    return {};
}

} // namespace quorvel
