// What the bench says of one hand control once its update (or version report) has
// ended: what the record made of its database, then the closing line or the error and
// the line under it, each led by its port. The same for --all and for --watch.
#pragma once
#include "several/SeveralOptions.h"
#include "report/CliReporter.h"
#include "update/Updater.h"

namespace quorvel {
class StateFolderRecord;
}

// `record`: the HC's own, when its update ran. True when it finished (`exitStatus` 0).
bool printHCEnd(const SeveralCommand& command, const std::string& port, const quorvel::UpdateResult& result,
                const CliReporter& reporter, const quorvel::StateFolderRecord* record, int exitStatus);

// The closing line: "Bench: 2 of 3 hand controls updated; not updated: COM2."
// (`failedPorts` "COM2").
std::string benchSummary(const SeveralCommand& command, size_t finished, size_t total, const std::string& failedPorts);
