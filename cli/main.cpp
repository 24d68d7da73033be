// quorvel-cli: the firmware loader for scripts and machines without a screen.
// It drives the same core as the window, through a window of its own that writes to
// the terminal; it has no protocol code of its own.
#include "CliOptions.h"
#include "CliWindow.h"
#include "ComPort.h"
#include "ImageInfo.h"
#include "PortHint.h"
#include "PortNames.h"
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

int RunCheck(TfUpdate& core, const std::string& port)
{
    TfUpdate::TImageCheck check = core.CheckImage();
    if (!check.linked && check.refusal.empty()) {
        if (!port.empty() && !InterruptSignal())
            PrintLinkHint(port);
        return ExitHCFailed;
    }
    // An image that could not be opened or read has no facts to show.
    if (!check.linked || !check.imageRead) {
        std::fprintf(stderr, "Error: %s\n", check.refusal.c_str());
        return ExitRefused;
    }
    std::printf("Hand control:      %s\n", TfUpdate::VersionReport(core.Response.data()).c_str());
    std::printf("Image:             hardware %d, database %d.%02d\n", check.imageHardware,
                check.imageDatabaseVersion >> 8, check.imageDatabaseVersion & 0xFF);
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
        std::fprintf(stderr, "quorvel-cli: %s\n\n%s", error.c_str(), CliUsage);
        return ExitUsage;
    }
    using C = TCliOptions::TCommand;
    if (options.command == C::Help) {
        std::fputs(CliUsage, stdout);
        return ExitOk;
    }
    if (options.command == C::Info)
        return RunImageInfo(options.image);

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
    switch (options.command) {
    case C::Version:
        core.btVersionClick();
        status = ExitFor(core.LastOutcome());
        break;
    case C::Update:
        core.btPGMLoadClick();
        status = ExitFor(core.LastOutcome());
        break;
    default:
        status = RunCheck(core, options.port);
        break;
    }
    window.EndProgress();
    if (status == ExitOk && options.command != C::Check)
        std::printf("%s\n", window.FinalText().c_str());
    const int signalNumber = InterruptSignal();
    if (core.LastOutcome() == TfUpdate::TOutcome::LinkFailed && !options.port.empty() && !signalNumber)
        PrintLinkHint(options.port);
    if (core.LastOutcome() == TfUpdate::TOutcome::HCFailed && !options.port.empty())
        PrintReopenHint(options.port);
    if (signalNumber && core.LastOutcome() == TfUpdate::TOutcome::HCFailed && core.BytesSent > 0)
        std::fprintf(stderr, "The hand control waits in its boot loader: running the same update again "
                             "finishes it.\n");
    // Stopped by a signal: the shell's code for it (130 for SIGINT, 143 SIGTERM,
    // 129 SIGHUP), unless the operation finished all the same.
    if (signalNumber && status != ExitOk)
        return 128 + signalNumber;
    return status;
}
