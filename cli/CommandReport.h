// What version, check and update found out, as one JSON object for scripts (--json),
// and the closing line of an update. The same facts the text output gives.
#pragma once
#include "ProgressLine.h"

#include <string>

class TCliWindow;
class TCOMPort;
class TfUpdate;

struct TCommandResult {
    const char* command = "";  // "version", "check", "update"
    int exitStatus = 0;
    std::string image;         // check, update: the file given
};

// What an update wrote, from the core's counters and the window's clock.
ProgressLine::TSummary UpdateSummary(const TfUpdate& core, const TCOMPort& port, const TCliWindow& window);

// Check's findings: filled in by main from TfUpdate::CheckImage.
struct TCheckFacts {
    int imageHardware = 0;
    int imageDatabaseVersion = 0;
    bool databaseWritten = false;
    std::string refusal;
};

std::string ResultJson(const TCommandResult& result, const TfUpdate& core, const TCOMPort& port,
                       const TCliWindow& window, const TCheckFacts* check = nullptr);

// "2.07" from a version word (major in the high byte).
std::string VersionText(int word);
