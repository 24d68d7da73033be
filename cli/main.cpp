// quorvel-cli: the firmware loader for scripts and machines without a screen.
// It runs the same updater as the window and shows its reports on the terminal; it
// has no protocol code of its own.
#include "CliOptions.h"
#include "CliReporter.h"
#include "ComPort.h"
#include "CommandReport.h"
#include "ErrorLines.h"
#include "ImageInfo.h"
#include "PortHint.h"
#include "PortNames.h"
#include "PortsCommand.h"
#include "QuorvelVersion.h"
#include "StatusText.h"
#include "Updater.h"
#include "Utf8Arguments.h"

#include <cstdio>

namespace {
enum TExit { ExitOk = 0, ExitHCFailed = 1, ExitUsage = 2, ExitRefused = 3 };

int ExitFor(TOutcome outcome)
{
    switch (outcome) {
    case TOutcome::Done: return ExitOk;
    case TOutcome::ImageRefused: return ExitRefused;
    default: return ExitHCFailed;
    }
}

int RunCheck(const TImageCheck& check, const std::string& port, const std::string& image, bool json,
             const TCliReporter& reporter, TCheckFacts& facts)
{
    facts = {check.image.hardware, check.image.databaseVersion, check.plan.databaseWritten, check.plan.refusal};
    if (!check.link.linked && check.plan.refusal.empty()) {
        if (!port.empty() && !InterruptSignal() && !reporter.PortLost())
            PrintLinkHint(port);
        return ExitHCFailed;
    }
    // An image that could not be opened or read has no facts to show.
    if (!check.link.linked || !check.imageRead) {
        ErrorLines::PrintError(check.plan.refusal, ErrorLines::ImageDetail(check.plan.refusal, image));
        return ExitRefused;
    }
    if (json)
        return check.plan.refusal.empty() ? ExitOk : ExitRefused;
    std::printf("Hand control:      %s\n", VersionReport(check.link.identity).c_str());
    std::printf("Image:             hardware %d, database %s\n", check.image.hardware,
                VersionText(check.image.databaseVersion).c_str());
    std::printf("Database:          %s\n", check.plan.databaseWritten ? "would be rewritten" : "would be kept");
    if (!check.plan.refusal.empty()) {
        std::printf("Verdict:           refused: %s\n", check.plan.refusal.c_str());
        return ExitRefused;
    }
    std::printf("Verdict:           the update would run\n");
    return ExitOk;
}
} // namespace

int main(int argc, char** argv)
{
    TUtf8Arguments args(argc, argv);
    TCliOptions options;
    std::string error;
    if (!ParseCliOptions(args.Count(), args.Values(), options, error)) {
        ErrorLines::PrintUsageError(error);
        return ExitUsage;
    }
    using C = TCliOptions::TCommand;
    if (options.command == C::Help) {
        std::fputs(CliUsage, stdout);
        return ExitOk;
    }
    if (options.command == C::ProgramVersion) {
        std::puts("quorvel-cli " QUORVEL_VERSION);
        return ExitOk;
    }
    if (options.command == C::Info)
        return RunImageInfo(options.image, options.json);
    if (options.command == C::Ports)
        return RunPorts(options.json);

    TUpdateRequest request;
    request.imagePath = options.image;
    request.autoDetectPort = options.port.empty();
    if (!options.port.empty())
        request.portText = options.port;
    request.portTextByName = true; // the tool reads port names the same on every platform
    request.enforceDatabase = options.enforceDatabase;
    request.cancel = &InstallInterruptHandler();
    if (options.trace)
        HCPort.SetTrace([](const std::string& line) { std::fprintf(stderr, "trace %s\n", line.c_str()); });

    TCliReporter reporter(options.image);
    TUpdater updater(HCPort, reporter);
    int status = ExitOk;
    TUpdateResult result;
    TCheckFacts check;
    const char* name = "check";
    switch (options.command) {
    case C::Version:
        name = "version";
        result = updater.ReportVersion(request);
        status = ExitFor(result.outcome);
        break;
    case C::Update:
        name = "update";
        result = updater.Update(request);
        status = ExitFor(result.outcome);
        break;
    default: {
        const TImageCheck checked = updater.Check(request);
        // The check's link is no outcome of its own: the hints below are for version and update.
        result.linked = checked.link.linked;
        result.identity = checked.link.identity;
        status = RunCheck(checked, options.port, options.image, options.json, reporter, check);
        break;
    }
    }
    reporter.EndProgress();
    const int signalNumber = InterruptSignal();
    // Stopped by a signal: the shell's code for it (130 for SIGINT, 143 SIGTERM,
    // 129 SIGHUP), unless the operation finished all the same.
    const int exitStatus = signalNumber && status != ExitOk ? 128 + signalNumber : status;
    if (options.command == C::Update && status == ExitOk)
        std::fprintf(stderr, "%s\n", ProgressLine::SummaryLine(UpdateSummary(result, HCPort, reporter)).c_str());
    if (options.json)
        std::fputs(ResultJson({name, exitStatus, options.image}, result, HCPort, reporter,
                              options.command == C::Check ? &check : nullptr).c_str(), stdout);
    else if (status == ExitOk && options.command != C::Check)
        std::printf("%s\n", reporter.FinalText().c_str());
    // A port that went away under the link has said what to do on the error's own line.
    if (result.outcome == TOutcome::LinkFailed && !options.port.empty() && !signalNumber && !reporter.PortLost())
        PrintLinkHint(options.port);
    if (result.outcome == TOutcome::HCFailed)
        PrintReopenHint(HCPort.DeviceName); // the port that answered, named or found
    if (signalNumber && result.outcome == TOutcome::HCFailed && reporter.BytesSent() > 0)
        std::fprintf(stderr, "The hand control waits in its boot loader: running the same update again "
                             "finishes it.\n");
    return exitStatus;
}
