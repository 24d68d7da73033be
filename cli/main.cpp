// quorvel-cli: the firmware loader for scripts and machines without a screen.
// It runs the same updater as the window and shows its reports on the terminal; it
// has no protocol code of its own.
#include "CliOptions.h"
#include "CliReporter.h"
#include "ComPort.h"
#include "ImageInfo.h"
#include "PortNames.h"
#include "QuorvelVersion.h"
#include "Utf8Arguments.h"
#include "StatusText.h"
#include "Updater.h"

#include <cstdio>

namespace {
enum TExit { ExitOk = 0, ExitHCFailed = 1, ExitUsage = 2, ExitRefused = 3 };

// One line on what the user can do when the one port asked for would not open.
void PrintPortHint(const std::string& port)
{
    const std::string device = PortNames::DevicePath(port);
    switch (HCPort.LastOpenError()) {
    case TCOMPort::TOpenError::AccessDenied:
        std::fprintf(stderr, "Hint: no permission to open %s; add yourself to the 'dialout' group "
                             "(sudo usermod -aG dialout $USER) and log in again.\n", device.c_str());
        break;
    case TCOMPort::TOpenError::InUse:
        std::fprintf(stderr, "Hint: %s is in use by another program; close it and try again.\n", device.c_str());
        break;
    case TCOMPort::TOpenError::NotSerial:
        std::fprintf(stderr, "Hint: %s is not a serial port.\n", device.c_str());
        break;
    case TCOMPort::TOpenError::NotFound:
        if (device.empty())
            std::fprintf(stderr, "Hint: %s names no port; use COM1..COM255 or a device path.\n", port.c_str());
        else
            std::fprintf(stderr, "Hint: %s does not exist; is the adapter plugged in?\n", device.c_str());
        break;
    default:
        break;
    }
}

int ExitFor(TOutcome outcome)
{
    switch (outcome) {
    case TOutcome::Done: return ExitOk;
    case TOutcome::ImageRefused: return ExitRefused;
    default: return ExitHCFailed;
    }
}

int RunCheck(const TImageCheck& check)
{
    if (!check.link.linked) {
        if (check.plan.refusal.empty())
            return ExitHCFailed;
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
    default: {
        status = RunCheck(updater.Check(request));
        break;
    }
    }
    reporter.EndProgress();
    if (status == ExitOk && options.command != C::Check)
        std::printf("%s\n", reporter.FinalText().c_str());
    if (outcome == TOutcome::LinkFailed && !options.port.empty())
        PrintPortHint(options.port);
    return status;
}
