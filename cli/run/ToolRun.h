// The command-line tool's way to a hand control, the same for one and for each of
// several: the one place its UpdateRequest is made (the image, the port or none to
// scan every port, the database option, the cancel flag its signal handler sets),
// and the operation a command runs on it.
#pragma once
#include "options/CliCommand.h"
#include "update/Updater.h"

#include <atomic>
#include <string>

quorvel::UpdateRequest toolRequest(const std::string& imagePath, const std::string& port, bool enforceDatabase,
                                   const std::atomic<bool>* cancel);

// version or update (check has its own result: Updater::check).
quorvel::UpdateResult runOperation(CliCommand command, quorvel::Updater& updater,
                                   const quorvel::UpdateRequest& request);
