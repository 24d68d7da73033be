// What version, check and update found out, as one JSON object for scripts (--json),
// and the closing line of an update. The same facts the text output gives.
#pragma once
#include "ProgressLine.h"

#include <string>

class CliReporter;
namespace quorvel { class SerialPort; }
namespace quorvel { struct UpdateResult; }

struct CliCommandResult {
    const char* command = "";  // "version", "check", "update"
    int exitStatus = 0;
    std::string image;         // check, update: the file given
};

// What an update wrote, from the updater's result and the reporter's clock.
ProgressLine::Summary updateSummary(const quorvel::UpdateResult& update, const quorvel::SerialPort& port, const CliReporter& reporter);

// Check's findings: filled in by main from Updater::Check.
struct CheckFacts {
    int imageHardware = 0;
    int imageDatabaseVersion = 0;
    bool databaseWritten = false;
    std::string refusal, refusalDetail; // why the update would not run, and the line under it
};

// `update`: what the operation found (the link, and for an update what it wrote).
std::string resultJson(const CliCommandResult& result, const quorvel::UpdateResult& update, const quorvel::SerialPort& port,
                       const CliReporter& reporter, const CheckFacts* check = nullptr);

// "2.07" from a version word (major in the high byte).
std::string versionText(int word);
