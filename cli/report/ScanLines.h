// What an auto-detect that found no HC tried, within one screen: each port with a
// device behind it and what it did, a count for the names with none, and a summary
// line in place of the rest when there are many.
#pragma once
#include "update/Updater.h"

#include <string>
#include <vector>

namespace ScanLines {

// At most this many ports get a line of their own.
inline constexpr size_t MaxPortLines = 8;

// The lines, without the final newline of each; empty when nothing was tried.
std::vector<std::string> triedLines(const std::vector<quorvel::PortAttempt>& tried);
// Those lines without the head line: one per port with a device behind it, and the
// summary line for the rest.
std::vector<std::string> portLines(const std::vector<quorvel::PortAttempt>& tried);
void printTried(const std::vector<quorvel::PortAttempt>& tried);

} // namespace ScanLines
