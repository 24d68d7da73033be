#include "CliReporter.h"
#include "ErrorLines.h"
#include "FailureCause.h"
#include "Messages.h"
#include "ProgressLine.h"
#include "StatusText.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace {
// Set by the first signal that asks the tool to stop; lock-free, so the handler may.
std::atomic<bool> Interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);
// That signal's number; 0 while none has come.
volatile std::sig_atomic_t InterruptNumber = 0;

// A signal lets a running update stop where the HC can take a retry: the exchange in
// flight is finished (a chunk's data always follows its header) and no new command
// goes out. Further signals change nothing: the wait for that is short, and ending
// the tool inside it could leave the HC waiting for a chunk's data.
extern "C" void OnInterrupt(int signalNumber)
{
#ifdef _WIN32
    std::signal(signalNumber, OnInterrupt); // Windows puts the default back on each signal
#endif
    if (!InterruptNumber) {
        InterruptNumber = signalNumber;
        Interrupted.store(true);
    }
}
constexpr double RedrawSecs = 0.1;

double SecondsBetween(Clock::TimePoint from, Clock::TimePoint to)
{
    return std::chrono::duration<double>(to - from).count();
}
} // namespace

const std::atomic<bool>& InstallInterruptHandler()
{
#ifdef _WIN32
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    std::signal(SIGBREAK, OnInterrupt);
#else
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    // One handler at a time: the first signal is the one the exit status tells.
    sigemptyset(&action.sa_mask);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&action.sa_mask, signalNumber);
    action.sa_flags = SA_RESTART;
    // SIGHUP: the terminal window closed or the SSH session dropped.
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signalNumber, &action, nullptr);
    // With the terminal gone, a message written to a closed pipe must not end the
    // tool mid-exchange either.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    return Interrupted;
}

int InterruptSignal() { return InterruptNumber; }

TCliReporter::TCliReporter(std::string imagePath) : FImagePath(std::move(imagePath))
{
    FTerminal = isatty(fileno(stderr)) != 0;
}

double TCliReporter::ElapsedSecs() const { return SecondsBetween(FStart, Clock::Now()); }

void TCliReporter::Status(const TStatus& status)
{
    switch (status.kind) {
    case TStatusKind::Cleared:
        break;
    case TStatusKind::Connecting:
    case TStatusKind::Erasing:
        EndProgress();
        std::fprintf(stderr, "%s\n", StatusText(status, '.').c_str());
        break;
    case TStatusKind::Progress:
        FBytesSent = status.bytesSent;
        ShowProgress(status.bytesSent, status.totalBytes);
        break;
    case TStatusKind::Done:
    case TStatusKind::Versions:
        FFinal = StatusText(status, '.');
        break;
    }
}

void TCliReporter::ShowProgress(int32_t bytesSent, int32_t totalBytes)
{
    if (totalBytes <= 0)
        return;
    const auto now = Clock::Now();
    ProgressLine::TProgress progress;
    // The small entries in segment 0 count in the bytes sent but not in the total.
    progress.total = totalBytes;
    progress.sent = std::min<int64_t>(bytesSent, progress.total);
    progress.elapsedSecs = SecondsBetween(FStart, now);
    if (FFirstReportBytes < 0) {
        FFirstReport = now;
        FFirstReportBytes = progress.sent;
    } else if (const double secs = SecondsBetween(FFirstReport, now); secs > 0.5) {
        progress.bytesPerSec = static_cast<double>(progress.sent - FFirstReportBytes) / secs;
    }
    if (FTerminal) {
        // Redrawing for every 128-byte chunk would cost more than the line is worth.
        if (FBarDrawn && progress.sent < progress.total && SecondsBetween(FLastDraw, now) < RedrawSecs)
            return;
        FLastDraw = now;
        const std::string line = ProgressLine::TerminalLine(progress);
        // Blank what a longer line before left at the end.
        const std::string tail(FBarLength > line.size() ? FBarLength - line.size() : 0, ' ');
        std::fprintf(stderr, "\r%s%s", line.c_str(), tail.c_str());
        std::fflush(stderr);
        FBarDrawn = true;
        FBarLength = line.size();
        return;
    }
    const int step = ProgressLine::Percent(progress.sent, progress.total) / ProgressLine::PlainStepPercent;
    if (step != FLastPlainStep)
        std::fprintf(stderr, "%s\n", ProgressLine::PlainLine(progress).c_str());
    FLastPlainStep = step;
}

void TCliReporter::EndProgress()
{
    if (FBarDrawn)
        std::fputc('\n', stderr);
    FBarDrawn = false;
    FBarLength = 0;
}

void TCliReporter::SlowAdapterNotice(bool visible)
{
    if (visible && !FPoorPortShown) {
        EndProgress();
        std::fprintf(stderr, "%s\n", Msg::PoorPort);
    }
    FPoorPortShown = visible;
}

void TCliReporter::Error(const TErrorReport& error)
{
    EndProgress();
    if (InterruptNumber && !FInterruptTold) {
        FInterruptTold = true;
        std::fprintf(stderr, "Interrupted.\n");
        // Stopped before the first write: the HC is as it was, and neither the
        // link nor the update failed.
        if (error.message == Msg::NoHC || (error.message == Msg::UpdateFailed && FBytesSent == 0)) {
            std::fprintf(stderr, "Nothing was written to the hand control.\n");
            return;
        }
    }
    FLastError = error.message;
    FPortLost = error.cause.reason == THCFailure::PortLost;
    FLastDetail = ErrorLines::ImageDetail(error.message, FImagePath);
    if (FLastDetail.empty())
        FLastDetail = FailureCause(error);
    ErrorLines::PrintError(error.message, FLastDetail);
}
