// What version, check and update found out, as one JSON object for scripts (--json),
// and the closing line of an update. The same facts the text output gives.
#pragma once
#include "options/CliCommand.h"
#include "report/ProgressLine.h"
#include "plan/UpdatePlan.h"

#include <string>
#include <vector>

class CliReporter;
namespace quorvel {
struct UpdateResult;
struct PortAttempt;
} // namespace quorvel
class JsonWriter;

struct CliCommandResult {
    CliCommand command = CliCommand::None; // version, check, update
    int exitStatus = 0;
    std::string image; // check, update: the file given
};

// What an update wrote, from the updater's result and the reporter's clock.
ProgressLine::Summary updateSummary(const quorvel::UpdateResult& update, const CliReporter& reporter);
// The closing line of an update that finished: the summary and what became of the
// database, and why.
std::string updateClosingLine(const quorvel::UpdateResult& update, const CliReporter& reporter);

// Check's findings: filled in by main from Updater::Check.
struct CheckFacts {
    bool imageRead = false; // the image's header bytes were read
    int64_t imageSize = -1; // below 0: the file did not open
    int imageHardware = 0;
    int imageDatabaseVersion = 0;
    bool planned = false; // linked and planned: the database facts mean something
    bool databaseWritten = false;
    quorvel::DatabaseReason databaseReason = quorvel::DatabaseReason::Kept;
    std::string refusal, refusalDetail; // why the update would not run, and the line under it
};

// `update`: what the operation found (the link, and for an update what it wrote).
std::string resultJson(const CliCommandResult& result, const quorvel::UpdateResult& update, const CliReporter& reporter,
                       const CheckFacts* check = nullptr);

// The ports a link tried that gave no HC ("ports_tried"), but for the names with no
// device behind them: of those only the count ("ports_absent").
void writeTried(JsonWriter& json, const std::vector<quorvel::PortAttempt>& tried);
