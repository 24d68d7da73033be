// The status line's texts, made from the updater's status reports.
#pragma once
#include "protocol/HCProtocol.h"
#include "update/UpdateObserver.h"

#include <cstdint>
#include <string>

namespace quorvel {

// "Hardware:3.02   Firmware:3.05   Database:3.01": each version as versionNumber
// writes it.
std::string versionReport(const HCIdentity& identity);

// bytesSent * 10000 / totalBytes rounded half away from zero: the percentage in
// hundredths. totalBytes must not be 0.
int64_t progressHundredths(int32_t bytesSent, int32_t totalBytes);

// bytesSent * 100 / totalBytes as "0.00" and "%" with the given separator, rounded
// half away from zero; empty when totalBytes is 0 (no percentage is shown).
std::string progressText(int32_t bytesSent, int32_t totalBytes, char decimalSeparator);

// What lbPrompt shows for `status`, with the user's decimal separator.
std::string statusText(const Status& status, char decimalSeparator);

} // namespace quorvel
