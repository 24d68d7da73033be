// quorvel-cli: the firmware loader for scripts and machines without a screen.
// It drives the same core as the window, through a window of its own that writes to
// the terminal; it has no protocol code of its own.
#include "CliOptions.h"
#include "CliWindow.h"
#include "ComPort.h"
#include "CommandReport.h"
#include "ErrorLines.h"
#include "ImageInfo.h"
#include "PortHint.h"
#include "PortNames.h"
#include "PortsCommand.h"
#include "QuorvelVersion.h"
#include "Utf8Arguments.h"
#include "f_Update.h"

#include <cstdio>

namespace {
enum TExit { ExitOk = 0, ExitHCFailed = 1, ExitUsage = 2, ExitRefused = 3 };

int ExitFor(TfUpdate::TOutcome outcome)
{
    switch (outcome) {
    case TfUpdate::TOutcome::Done: return ExitOk;
    case TfUpdate::TOutcome::ImageRefused: return ExitRefused;
    default: return ExitHCFailed;
    }
}

int RunCheck(TfUpdate& core, const std::string& port, const std::string& image, bool json, TCheckFacts& facts)
{
    TfUpdate::TImageCheck check = core.CheckImage();
    facts = {check.imageHardware, check.imageDatabaseVersion, check.databaseWritten, check.refusal};
    if (!check.linked && check.refusal.empty()) {
        if (!port.empty() && !InterruptSignal())
            PrintLinkHint(port);
        return ExitHCFailed;
    }
    // An image that could not be opened or read has no facts to show.
    if (!check.linked || !check.imageRead) {
        ErrorLines::PrintError(check.refusal, ErrorLines::ImageDetail(check.refusal, image));
        return ExitRefused;
    }
    if (json)
        return check.refusal.empty() ? ExitOk : ExitRefused;
    std::printf("Hand control:      %s\n", TfUpdate::VersionReport(core.Response.data()).c_str());
    std::printf("Image:             hardware %d, database %s\n", check.imageHardware,
                VersionText(check.imageDatabaseVersion).c_str());
    std::printf("Database:          %s\n", check.databaseWritten ? "would be rewritten" : "would be kept");
    if (!check.refusal.empty()) {
        std::printf("Verdict:           refused: %s\n", check.refusal.c_str());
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

    TCliWindow window;
    TfUpdate core(window, HCPort);
    core.PortTextByName = true; // the tool reads port names the same on every platform
    window.SetCore(&core);
    InstallInterruptHandler();
    if (options.trace)
        HCPort.SetTrace([](const std::string& line) { std::fprintf(stderr, "trace %s\n", line.c_str()); });
    if (!options.port.empty()) {
        window.SetChecked(TControl::cbAutoSelectCOMPort, false);
        window.SetText(TControl::cbPort, options.port);
    }
    window.SetText(TControl::ePGMFileName, options.image);
    window.SetChecked(TControl::cbUpdateDB, options.enforceDatabase);

    int status = ExitOk;
    TCheckFacts check;
    const char* name = "check";
    switch (options.command) {
    case C::Version:
        name = "version";
        core.btVersionClick();
        status = ExitFor(core.LastOutcome());
        break;
    case C::Update:
        name = "update";
        core.btPGMLoadClick();
        status = ExitFor(core.LastOutcome());
        break;
    default:
        status = RunCheck(core, options.port, options.image, options.json, check);
        break;
    }
    window.EndProgress();
    const int signalNumber = InterruptSignal();
    // Stopped by a signal: the shell's code for it (130 for SIGINT, 143 SIGTERM,
    // 129 SIGHUP), unless the operation finished all the same.
    const int exitStatus = signalNumber && status != ExitOk ? 128 + signalNumber : status;
    if (options.command == C::Update && status == ExitOk)
        std::fprintf(stderr, "%s\n", ProgressLine::SummaryLine(UpdateSummary(core, HCPort, window)).c_str());
    if (options.json)
        std::fputs(ResultJson({name, exitStatus, options.image}, core, HCPort, window,
                              options.command == C::Check ? &check : nullptr).c_str(), stdout);
    else if (status == ExitOk && options.command != C::Check)
        std::printf("%s\n", window.FinalText().c_str());
    if (core.LastOutcome() == TfUpdate::TOutcome::LinkFailed && !options.port.empty() && !signalNumber)
        PrintLinkHint(options.port);
    if (core.LastOutcome() == TfUpdate::TOutcome::HCFailed)
        PrintReopenHint(HCPort.DeviceName); // the port that answered, named or found
    if (signalNumber && core.LastOutcome() == TfUpdate::TOutcome::HCFailed && core.BytesSent > 0)
        std::fprintf(stderr, "The hand control waits in its boot loader: running the same update again "
                             "finishes it.\n");
    return exitStatus;
}
