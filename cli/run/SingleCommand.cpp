#include "run/SingleCommand.h"
#include "report/CliReporter.h"
#include "report/CommandReport.h"
#include "report/ErrorLines.h"
#include "report/PlanLine.h"
#include "report/PortHint.h"
#include "report/ProgressLine.h"
#include "report/RecordLines.h"
#include "report/ScanLines.h"
#include "report/ShownText.h"
#include "report/VersionText.h"
#include "run/ExitStatus.h"
#include "run/ToolRun.h"
#include "link/SerialPort.h"
#include "messages/ErrorText.h"
#include "messages/StatusText.h"
#include "update/StateFolderRecord.h"
#include "update/Updater.h"

#include <cstdio>
#include <optional>

using namespace quorvel;

namespace {

// The reporter of the operation, outside it: a failure that ends the tool unwinds
// past the operation, and what it says afterwards depends on what was written.
std::optional<CliReporter> Reporter;

int runCheck(const ImageCheck& check, const std::string& image, bool json, const StateFolderRecord& unfinished,
             CheckFacts& facts)
{
    const std::optional<ErrorReport>& refused = check.imageError;
    facts.imageRead = check.imageRead;
    if (check.imageRead)
        facts.imageSize = static_cast<int64_t>(check.image.size);
    else if (refused && refused->kind == ErrorKind::ImageUnreadable)
        facts.imageSize = static_cast<int64_t>(refused->imageSize);
    facts.imageHardware = check.image.hardware;
    facts.imageDatabaseVersion = check.image.databaseVersion;
    facts.planned = check.link.linked && check.imageRead;
    facts.databaseWritten = check.plan.databaseWritten;
    facts.databaseReason = check.plan.databaseReason;
    facts.refusal = refused ? errorText(*refused) : std::string();
    facts.refusalDetail = refused ? ErrorLines::imageDetail(*refused, image) : std::string();
    // No HC answered: main gives the hints, as for version and update.
    if (!check.link.linked && !refused)
        return ExitHCFailed;
    // An image that could not be opened or read has no facts to show.
    if (!check.imageRead) {
        ErrorLines::printError(facts.refusal, facts.refusalDetail);
        return ExitRefused;
    }
    if (json)
        return refused ? ExitRefused : ExitOk;
    if (check.link.linked)
        std::printf("Hand control:      %s\n", versionReport(check.link.identity).c_str());
    std::printf("Image:             hardware %d, database %s, %s bytes\n", check.image.hardware,
                versionText(check.image.databaseVersion).c_str(),
                ProgressLine::grouped(static_cast<int64_t>(check.image.size)).c_str());
    // A refused image is not written at all: what would become of its database
    // means nothing.
    if (refused) {
        std::printf("Verdict:           refused: %s\n", facts.refusal.c_str());
        if (!facts.refusalDetail.empty())
            std::printf("                   %s\n", facts.refusalDetail.c_str());
        return ExitRefused;
    }
    std::printf("Database:          %s (%s)\n", check.plan.databaseWritten ? "would be rewritten" : "would be kept",
                PlanLine::databaseWhy(check.plan.databaseReason, check.link.identity.hardwareMajor()).c_str());
    // What the record holds, said as the update would say it before its first write.
    std::fflush(stdout);
    RecordLines::printBeforeWriting(check.plan.databaseReason, unfinished);
    std::printf("Verdict:           the update would run\n");
    return ExitOk;
}

// One hand control: the operation the command names, its result, and the exit
// status it gives (check: what it found too, in `check`).
UpdateResult runOne(const CliOptions& options, Updater& updater, const UpdateRequest& request,
                    const StateFolderRecord& unfinished, CheckFacts& check, int& status)
{
    if (options.command != CliCommand::Check) {
        UpdateResult result = runOperation(options.command, updater, request);
        status = exitFor(result.outcome);
        return result;
    }
    const ImageCheck checked = updater.check(request);
    UpdateResult result;
    // Of the check's link only a failure counts: the hints below say what to do.
    result.linked = checked.link.linked;
    result.portName = checked.link.portName;
    result.identity = checked.link.identity;
    if (checked.link.outcome == Outcome::LinkFailed) {
        result.outcome = Outcome::LinkFailed;
        result.tried = checked.link.tried;
        result.busyPorts = checked.link.busyPorts;
    }
    status = runCheck(checked, options.image, options.json, unfinished, check);
    return result;
}

// What the user can do about a link that found no HC, or an update that failed
// after it.
void printHints(const CliOptions& options, const UpdateResult& result)
{
    if (result.outcome == Outcome::LinkFailed) {
        if (!options.port.empty()) {
            printLinkHint(options.port,
                          result.tried.empty() ? SerialPort::OpenError::None : result.tried.back().openError);
        } else {
            ScanLines::printTried(result.tried);
            printScanHint(result.busyPorts);
        }
    }
    if (result.outcome == Outcome::HCFailed)
        printUpdateFailureHint(result.portName, result.reopenError); // the port that answered, named or found
}

// What one hand control's operation ends with: the record's lines, the closing line,
// the answer (text or JSON) and the hints. Returns the exit status.
int reportOne(const CliOptions& options, const UpdateResult& result, const CheckFacts& check, int status,
              const CliReporter& reporter, const StateFolderRecord& unfinished)
{
    using C = CliCommand;
    if (options.command == C::Update)
        RecordLines::printAfterUpdate(unfinished, result.outcome == Outcome::Done);
    const int signalNumber = interruptSignal();
    const int exitStatus = exitAfterSignal(status, signalNumber);
    // What the update wrote, and what became of the database. A failure's own lines
    // (what to do about it) stay the last thing said.
    if (options.command == C::Update && status == ExitOk)
        std::fprintf(stderr, "%s\n", updateClosingLine(result, reporter).c_str());
    if (options.json)
        std::fputs(resultJson({options.command, exitStatus, options.image}, result, reporter,
                              options.command == C::Check ? &check : nullptr)
                       .c_str(),
                   stdout);
    else if (status == ExitOk && options.command != C::Check)
        std::printf("%s\n", reporter.finalText().c_str());
    // A port that went away has said what to do on the error's own line.
    if (!signalNumber && !reporter.portLost())
        printHints(options, result);
    return exitStatus;
}

} // namespace

int runSingle(const CliOptions& options)
{
    UpdateRequest request =
        toolRequest(options.image, options.port, options.enforceDatabase, &installInterruptHandler());
    request.waitForHC = options.wait;
    // The operation's own port, for as long as it runs.
    SerialPort port;
    if (options.trace)
        port.setTrace([](const std::string& line) { std::fprintf(stderr, "trace %s\n", shownText(line).c_str()); });

    CliReporter& reporter = Reporter.emplace(options.image);
    // An update that does not finish is remembered in the user's state folder; the
    // next one rewrites the database whatever the options. It lives as long as the
    // reporter, which points at it.
    static StateFolderRecord unfinished;
    request.unfinished = &unfinished;
    reporter.showRecord(&unfinished);
    Updater updater(port, reporter);
    int status = ExitOk;
    CheckFacts check;
    const UpdateResult result = runOne(options, updater, request, unfinished, check, status);
    reporter.endProgress();
    return reportOne(options, result, check, status, reporter, unfinished);
}

bool updateBegunWriting() { return Reporter && Reporter->bytesSent() > 0; }
