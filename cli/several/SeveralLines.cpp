/*
 * Words the end of one hand control's operation and the closing sentence for the whole bench. The
 * result of printHCEnd tells the caller whether to count the port as finished or to list it among
 * the failed ones that benchSummary names.
 */
#include "several/SeveralLines.h"
#include "report/CommandReport.h"
#include "report/ErrorLines.h"
#include "report/RecordLines.h"
#include "report/ShownText.h"
#include "run/ExitStatus.h"
#include "update/StateFolderRecord.h"

using namespace quorvel;

bool printHCEnd(const SeveralCommand& command, const std::string& port, const UpdateResult& result,
                const CliReporter& reporter, const StateFolderRecord* record, int exitStatus)
{
    const std::string shown = shownText(port);
    // A null record means no update ran here, so there is nothing to say of one.
    if (command.updates() && result.planned && record) {
        RecordLines::printBeforeWriting(result.databaseReason, *record, command.err);
        RecordLines::printAfterUpdate(*record, result.outcome == Outcome::Done, command.err);
    }
    // The exit status decides, not the outcome: it also covers an update that never began because
    // a signal came first.
    if (exitStatus == ExitOk) {
        const std::string said = command.updates() ? updateClosingLine(result, reporter) : reporter.finalText();
        // version's reports are its answer, unless the JSON is.
        std::fprintf(command.updates() || command.json ? command.err : command.out, "%s: %s\n", shown.c_str(),
                     said.c_str());
        return true;
    }
    // As the single command says it: the message, and the line under it.
    ErrorLines::printErrorWithLead(command.err, shown + ": failed: ", reporter.lastError(), reporter.lastErrorDetail());
    return false;
}

// With 3 of 3 finished the sentence ends after the verb and failedPorts is not used.
std::string benchSummary(const SeveralCommand& command, size_t finished, size_t total, const std::string& failedPorts)
{
    const std::string verb = command.updates() ? "updated" : "read";
    return "Bench: " + std::to_string(finished) + " of " + std::to_string(total) + " hand controls " + verb +
           (finished == total ? "." : "; not " + verb + ": " + failedPorts + ".");
}
