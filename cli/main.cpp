// quorvel-cli: the firmware loader for scripts and machines without a screen.
// It runs the same updater as the window and shows its reports on the terminal; it
// has no protocol code of its own.
#include "several/SeveralCommand.h"
#include "options/CliOptions.h"
#include "report/CursorRows.h"
#include "run/ExitStatus.h"
#include "report/CliReporter.h"
#include "link/SerialPort.h"
#include "report/CommandReport.h"
#include "report/VersionText.h"
#include "report/ErrorLines.h"
#include "inspect/ImageInfo.h"
#include "report/JsonResult.h"
#include "report/PlanLine.h"
#include "report/ProgressLine.h"
#include "report/ScanLines.h"
#include "report/PortHint.h"
#include "link/PortNames.h"
#include "inspect/PortsCommand.h"
#include "QuorvelVersion.h"
#include "report/RecordLines.h"
#include "inspect/RecordsCommand.h"
#include "messages/ErrorText.h"
#include "messages/StatusText.h"
#include "update/StateFolderRecord.h"
#include "update/Updater.h"
#include "report/ShownText.h"
#include "run/ToolRun.h"
#include "link/StandardDescriptors.h"
#include "Utf8Arguments.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>

using namespace quorvel;

namespace {

// The reporter of the operation, outside it: a failure that ends the tool unwinds
// past the operation, and what it says afterwards depends on what was written.
std::optional<CliReporter> Reporter;

int runCheck(const ImageCheck& check, const std::string& image, bool json, CheckFacts& facts)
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
    std::printf("Verdict:           the update would run\n");
    return ExitOk;
}

// The command a command line names, for the JSON of its usage error: null if none,
// or one that has no JSON.
const char* usageCommandWord(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!arg.empty() && arg[0] == '-')
            continue;
        const CliCommandWord* named = commandNamed(arg);
        return named && named->hasJson ? named->word : nullptr;
    }
    return nullptr;
}

bool asksForJson(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--json") == 0)
            return true;
    return false;
}

// One hand control: the operation the command names, its result, and the exit
// status it gives (check: what it found too, in `check`).
UpdateResult runOne(const CliOptions& options, Updater& updater, const UpdateRequest& request, CheckFacts& check,
                    int& status)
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
    status = runCheck(checked, options.image, options.json, check);
    return result;
}

// What the user can do about a link that found no HC, or an update that failed
// after it.
void printHints(const CliOptions& options, const UpdateResult& result)
{
    if (result.outcome == Outcome::LinkFailed) {
        if (!options.port.empty()) {
            printLinkHint(options.port, result.tried.empty() ? SerialPort::OpenError::None
                                                             : result.tried.back().openError);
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
                              options.command == C::Check ? &check : nullptr).c_str(), stdout);
    else if (status == ExitOk && options.command != C::Check)
        std::printf("%s\n", reporter.finalText().c_str());
    // A port that went away has said what to do on the error's own line.
    if (!signalNumber && !reporter.portLost())
        printHints(options, result);
    return exitStatus;
}

// version, update or check of one hand control: request, run, result, report.
int runSingle(const CliOptions& options)
{
    UpdateRequest request =
        toolRequest(options.image, options.port, options.enforceDatabase, &installInterruptHandler());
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
    const UpdateResult result = runOne(options, updater, request, check, status);
    reporter.endProgress();
    return reportOne(options, result, check, status, reporter, unfinished);
}

// The same commands for every hand control found (--all).
int runAll(const CliOptions& options)
{
    SeveralCommand several;
    several.command = options.command;
    several.image = options.image;
    several.enforceDatabase = options.enforceDatabase;
    several.json = options.json;
    several.trace = options.trace;
    several.cancel = &installInterruptHandler();
    several.terminal = stderrRedrawsRows();
    return runSeveral(several);
}

int run(int argc, char** argv)
{
    Utf8Arguments args(argc, argv);
    CliOptions options;
    std::string error;
    if (!parseCliOptions(args.count(), args.values(), options, error)) {
        ErrorLines::printUsageError(error);
        if (asksForJson(args.count(), args.values()))
            std::fputs(usageErrorJson(usageCommandWord(args.count(), args.values()), ExitUsage, error).c_str(), stdout);
        return ExitUsage;
    }
    switch (options.command) {
    case CliCommand::Help:
        std::fputs(CliUsage, stdout);
        return ExitOk;
    case CliCommand::ProgramVersion:
        std::puts("quorvel-cli " QUORVEL_VERSION);
        return ExitOk;
    case CliCommand::Info: return runImageInfo(options.image, options.json);
    case CliCommand::Ports: return runPorts(options.json);
    case CliCommand::Records: return runRecords(options.forget, options.port);
    default: return options.all ? runAll(options) : runSingle(options);
    }
}

// The result on standard output is the tool's answer: a script that got none must not
// take the exit status for success.
int resultWritten(int status)
{
    const bool flushed = std::fflush(stdout) == 0;
    const int why = errno;
    if (flushed && !std::ferror(stdout))
        return status;
    std::fprintf(stderr, "Error: the result could not be written to standard output%s%s\n", flushed ? "" : ": ",
                 flushed ? "" : std::strerror(why));
    return status == ExitOk ? ExitToolFailed : status;
}
} // namespace

int main(int argc, char** argv)
{
    // Before anything is opened, the port above all: see StandardDescriptors.h.
    if (!StandardDescriptors::ensureOpen())
        return ExitToolFailed;
    try {
        return resultWritten(run(argc, argv));
    } catch (const std::bad_alloc&) {
        // Said without allocating. The image is read whole before the link, so the
        // usual case stops before anything goes to the HC.
        std::fputs("Error: out of memory.\n", stderr);
        std::fprintf(stderr, "%s\n", Reporter && Reporter->bytesSent() > 0 ? UpdateUnfinished : NothingWritten);
        return ExitToolFailed;
    }
}
