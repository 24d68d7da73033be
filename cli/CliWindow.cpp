#include "CliWindow.h"
#include "ComPort.h"
#include "ErrorLines.h"
#include "Messages.h"
#include "ProgressLine.h"
#include "f_Update.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace {
// The first signal that asked the tool to stop; 0 while none has.
volatile std::sig_atomic_t Interrupted = 0;
// A signal lets a running update stop where the HC can take a retry: the exchange in
// flight is finished (a chunk's data always follows its header) and no new command
// goes out. Further signals change nothing: the wait for that is short, and ending
// the tool inside it could leave the HC waiting for a chunk's data.
extern "C" void OnInterrupt(int signalNumber)
{
#ifdef _WIN32
    std::signal(signalNumber, OnInterrupt); // Windows puts the default back on each signal
#endif
    if (!Interrupted)
        Interrupted = signalNumber;
}
constexpr double RedrawSecs = 0.1;

double SecondsBetween(Clock::TimePoint from, Clock::TimePoint to)
{
    return std::chrono::duration<double>(to - from).count();
}
} // namespace

void InstallInterruptHandler()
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
}

int InterruptSignal() { return Interrupted; }

TCliWindow::TCliWindow()
{
    // As the window starts: database enforced, ports scanned, "COM1" in the port box.
    FChecked[TControl::cbUpdateDB] = true;
    FChecked[TControl::cbAutoSelectCOMPort] = true;
    FTexts[TControl::cbPort] = "COM1";
    FTerminal = isatty(fileno(stderr)) != 0;
}

bool TCliWindow::IsChecked(TControl box) const
{
    auto it = FChecked.find(box);
    return it != FChecked.end() && it->second;
}

std::string TCliWindow::Text(TControl control) const
{
    auto it = FTexts.find(control);
    return it == FTexts.end() ? std::string() : it->second;
}

bool TCliWindow::IsEnabled(TControl control) const
{
    auto it = FEnabled.find(control);
    return it == FEnabled.end() || it->second;
}

void TCliWindow::SetEnabled(TControl control, bool enabled)
{
    FEnabled[control] = enabled;
    // The link disables the port box once the identity reply is in.
    if (control == TControl::cbPort && !enabled && FCore)
        std::copy_n(FCore->Response.begin(), FIdentity.size(), FIdentity.begin());
}

void TCliWindow::SetPrompt(const std::string& text)
{
    if (text.empty())
        return;
    if (text.back() == '%') {
        ShowProgress();
        return;
    }
    if (text == Msg::Trying || text == Msg::Erasing) {
        EndProgress();
        std::fprintf(stderr, "%s\n", text.c_str());
        return;
    }
    FFinal = text;
}

double TCliWindow::ElapsedSecs() const { return SecondsBetween(FStart, Clock::Now()); }

// The figures come from the core's counters, not from the window's percentage text.
void TCliWindow::ShowProgress()
{
    if (!FCore)
        return;
    const auto now = Clock::Now();
    ProgressLine::TProgress progress;
    // The small entries in segment 0 count in BytesSent but not in the total.
    progress.total = FCore->TotalBytes;
    progress.sent = std::min<int64_t>(FCore->BytesSent, progress.total);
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

void TCliWindow::EndProgress()
{
    if (FBarDrawn)
        std::fputc('\n', stderr);
    FBarDrawn = false;
    FBarLength = 0;
}

void TCliWindow::SetPoorPortVisible(bool visible)
{
    if (visible && !FPoorPortShown) {
        EndProgress();
        std::fprintf(stderr, "%s\n", Msg::PoorPort);
    }
    FPoorPortShown = visible;
}

void TCliWindow::ShowError(const std::string& message)
{
    EndProgress();
    if (Interrupted && !FInterruptTold) {
        FInterruptTold = true;
        std::fprintf(stderr, "Interrupted.\n");
        // Stopped before the first write: the HC is as it was, and neither the
        // link nor the update failed.
        if (message == Msg::NoHC || (message == Msg::UpdateFailed && FCore && FCore->BytesSent == 0)) {
            std::fprintf(stderr, "Nothing was written to the hand control.\n");
            return;
        }
    }
    FLastError = message;
    FLastDetail = ErrorLines::ImageDetail(message, Text(TControl::ePGMFileName));
    ErrorLines::PrintError(message, FLastDetail);
}

void TCliWindow::ProcessMessages()
{
    if (Interrupted && FCore && !FCore->Quit)
        FCore->FormClose();
}

void TCliWindow::WaitForEvents(TCOMPort* port, int milliseconds)
{
    if (port)
        port->WaitForInput(milliseconds);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
