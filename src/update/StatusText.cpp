/*
 * Turns version figures and update progress into the text shown to the user. StatusText chooses by
 * kind: fixed messages come from Msg, progress goes through ProgressText, and a version report is
 * taken ready-made from the status. The functions keep no state between calls.
 */
#include "StatusText.h"
#include "Messages.h"

#include <cinttypes>
#include <cstdio>

std::string VersionNumber(int major, int minor)
{
    // A one-digit minor is padded, so 3 and 2 give "3.02" while 3 and 12 give "3.12".
    return std::to_string(major) + (minor <= 9 ? ".0" : ".") + std::to_string(minor);
}

namespace {
std::string VersionPair(const char* label, int major, int minor) { return label + VersionNumber(major, minor); }
} // namespace

std::string VersionReport(const THCIdentity& identity)
{
    return VersionPair("Hardware:", identity.HardwareMajor(), identity.HardwareMinor()) + "   " +
           VersionPair("Firmware:", identity.FirmwareMajor(), identity.FirmwareMinor()) + "   " +
           VersionPair("Database:", identity.reply[6], identity.reply[5]);
}

int64_t ProgressHundredths(int32_t bytesSent, int32_t totalBytes)
{
    // Rounded half away from zero, as the "0.00" pattern does.
    const int64_t sent = bytesSent;
    // Adding half the divisor before truncation rounds: 2 of 3 bytes gives 40003 / 6 = 6667. The
    // total must not be zero.
    return (sent * 10000 * 2 + (sent >= 0 ? totalBytes : -totalBytes)) / (2 * int64_t{totalBytes});
}

std::string ProgressText(int32_t bytesSent, int32_t totalBytes, char decimalSeparator)
{
    if (totalBytes <= 0)
        return {};
    int64_t hundredths = ProgressHundredths(bytesSent, totalBytes);
    // The sign is kept apart because -50 / 100 truncates to 0, which would lose the minus of
    // "-0.50%".
    const char* sign = hundredths < 0 ? "-" : "";
    if (hundredths < 0)
        hundredths = -hundredths;
    char text[48];
    std::snprintf(text, sizeof text, "%s%" PRId64 "%c%02" PRId64 "%%", sign, hundredths / 100,
                  decimalSeparator, hundredths % 100);
    return text;
}

std::string StatusText(const TStatus& status, char decimalSeparator)
{
    switch (status.kind) {
    case TStatusKind::Cleared: return {};
    case TStatusKind::Connecting: return Msg::Trying;
    case TStatusKind::Erasing: return Msg::Erasing;
    case TStatusKind::Progress: return ProgressText(status.bytesSent, status.totalBytes, decimalSeparator);
    case TStatusKind::Done: return Msg::Complete;
    case TStatusKind::Versions: return status.text;
    }
    return {};
}
