// quorvel-cli: the firmware loader for scripts and machines without a screen.
// It runs the same updater as the window and shows its reports on the terminal; it
// has no protocol code of its own.
#include "CliOptions.h"
#include "CliReporter.h"
#include "ComPort.h"
#include "ImageInfo.h"
#include "PortHint.h"
#include "PortNames.h"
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

int RunCheck(const TImageCheck& check, const std::string& port)
{
    if (!check.link.linked && check.plan.refusal.empty()) {
        if (!port.empty() && !InterruptSignal())
            PrintLinkHint(port);
        return ExitHCFailed;
    }
    // An image that could not be opened or read has no facts to show.
    if (!check.link.linked || !check.imageRead) {
        std::fprintf(stderr, "Error: %s\n", check.plan.refusal.c_str());
        return ExitRefused;
    }
    std::printf("Hand control:      %s\n", VersionReport(check.link.identity).c_str());
    std::printf("Image:             hardware %d, database %d.%02d\n", check.image.hardware,
                check.image.databaseVersion >> 8, check.image.databaseVersion & 0xFF);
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
        std::fprintf(stderr, "quorvel-cli: %s\n\n%s", error.c_str(), CliUsage);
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
        return RunImageInfo(options.image);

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

    TCliReporter reporter;
    TUpdater updater(HCPort, reporter);
    int status = ExitOk;
    TOutcome outcome = TOutcome::None;
    switch (options.command) {
    case C::Version:
        outcome = updater.ReportVersion(request).outcome;
        status = ExitFor(outcome);
        break;
    case C::Update:
        outcome = updater.Update(request).outcome;
        status = ExitFor(outcome);
        break;
    default:
        status = RunCheck(updater.Check(request), options.port);
        break;
    }
    reporter.EndProgress();
    if (status == ExitOk && options.command != C::Check)
        std::printf("%s\n", reporter.FinalText().c_str());
    const int signalNumber = InterruptSignal();
    if (outcome == TOutcome::LinkFailed && !options.port.empty() && !signalNumber)
        PrintLinkHint(options.port);
    if (outcome == TOutcome::HCFailed)
        PrintReopenHint(HCPort.DeviceName); // the port that answered, named or found
    if (signalNumber && outcome == TOutcome::HCFailed && reporter.BytesSent() > 0)
        std::fprintf(stderr, "The hand control waits in its boot loader: running the same update again "
                             "finishes it.\n");
    // Stopped by a signal: the shell's code for it (130 for SIGINT, 143 SIGTERM,
    // 129 SIGHUP), unless the operation finished all the same.
    if (signalNumber && status != ExitOk)
        return 128 + signalNumber;
    return status;
}
