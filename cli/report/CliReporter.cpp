#include "report/CliReporter.h"
#include "report/ErrorLines.h"
#include "report/FailureDetail.h"
#include "report/PlanLine.h"
#include "report/ProgressLine.h"
#include "report/RecordLines.h"
#include "messages/ErrorText.h"
#include "messages/Messages.h"
#include "messages/StatusText.h"
#include "plan/UpdatePlan.h"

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

using namespace quorvel;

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
extern "C" void onInterrupt(int signalNumber)
{
#ifdef _WIN32
    std::signal(signalNumber, onInterrupt); // Windows puts the default back on each signal
#endif
    if (!InterruptNumber) {
        InterruptNumber = signalNumber;
        Interrupted.store(true);
    }
}
constexpr double RedrawSecs = 0.1;

double secondsBetween(Clock::TimePoint from, Clock::TimePoint to)
{
    return std::chrono::duration<double>(to - from).count();
}
} // namespace

const std::atomic<bool>& installInterruptHandler()
{
#ifdef _WIN32
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
    std::signal(SIGBREAK, onInterrupt);
#else
    struct sigaction action {};
    action.sa_handler = onInterrupt;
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

int interruptSignal() { return InterruptNumber; }

CliReporter::CliReporter(std::string imagePath, bool quiet) : m_imagePath(std::move(imagePath)), m_quiet(quiet)
{
    m_terminal = !quiet && stderrIsTerminal();
}

bool stderrIsTerminal() { return isatty(fileno(stderr)) != 0; }

double CliReporter::elapsedSecs() const { return secondsBetween(m_start, m_end.value_or(Clock::now())); }

void CliReporter::statusChanged(const Status& status)
{
    switch (status.kind) {
    case StatusKind::Cleared:
        break;
    case StatusKind::Connecting:
        endProgress();
        say(statusText(status, '.'));
        break;
    case StatusKind::Erasing: {
        const bool database = status.phase == UpdatePhase::DatabaseErase;
        m_phase = database ? "database" : "program";
        if (!m_terminal) {
            say(statusText(status, '.'));
            break;
        }
        // The erase has no progress of its own: the line says which region's sectors.
        drawLine(std::string(Msg::Erasing) + (database ? ": the database region" : ": the program region"));
        break;
    }
    case StatusKind::Progress:
        m_bytesSent = status.bytesSent;
        showProgress(status.bytesSent, status.totalBytes);
        break;
    case StatusKind::Done:
        if (!m_end)
            m_end = Clock::now();
        m_final = statusText(status, '.');
        break;
    case StatusKind::Versions:
        m_final = statusText(status, '.');
        break;
    }
}

void CliReporter::showProgress(int32_t bytesSent, int32_t totalBytes)
{
    if (totalBytes <= 0)
        return;
    const auto now = Clock::now();
    ProgressLine::Progress progress;
    // The small entries in segment 0 count in the bytes sent but not in the total.
    progress.total = totalBytes;
    progress.sent = std::min<int64_t>(bytesSent, progress.total);
    progress.elapsedSecs = secondsBetween(m_start, now);
    if (m_firstReportBytes < 0) {
        m_firstReport = now;
        m_firstReportBytes = progress.sent;
    } else if (const double secs = secondsBetween(m_firstReport, now); secs > 0.5) {
        progress.bytesPerSec = static_cast<double>(progress.sent - m_firstReportBytes) / secs;
    }
    if (m_terminal) {
        // Redrawing for every 128-byte chunk would cost more than the line is worth.
        if (m_barDrawn && progress.sent < progress.total && secondsBetween(m_lastDraw, now) < RedrawSecs)
            return;
        m_lastDraw = now;
        drawLine(ProgressLine::terminalLine(progress, m_phase));
        return;
    }
    const int step = ProgressLine::percentOf(progress.sent, progress.total) / ProgressLine::PlainStepPercent;
    if (step != m_lastPlainStep)
        say(ProgressLine::plainLine(progress));
    m_lastPlainStep = step;
}

void CliReporter::drawLine(const std::string& line)
{
    // Blank what a longer line before left at the end.
    const std::string tail(m_barLength > line.size() ? m_barLength - line.size() : 0, ' ');
    std::fprintf(stderr, "\r%s%s", line.c_str(), tail.c_str());
    std::fflush(stderr);
    m_barDrawn = true;
    m_barLength = line.size();
}

void CliReporter::linked(const std::string& portName, const HCIdentity& identity)
{
    m_linkedPort = portName;
    m_identity = identity;
}

void CliReporter::waitingForHC()
{
    endProgress();
    say(WaitingMessage);
}

void CliReporter::endProgress()
{
    if (m_barDrawn)
        std::fputc('\n', stderr);
    m_barDrawn = false;
    m_barLength = 0;
}

void CliReporter::slowAdapterNoticeChanged(bool visible)
{
    if (visible && !m_poorPortShown) {
        endProgress();
        say(Msg::PoorPort);
    }
    m_poorPortShown = visible;
}

void CliReporter::updateBegins(const UpdatePlan& plan)
{
    // Before the first write, what was found and what will be done.
    if (plan.runs()) {
        m_phase = "boot"; // the opening word and the boot entries in segment 0
        endProgress();
        say(PlanLine::beforeWriting(m_linkedPort, m_identity.baudRate, m_identity, m_imagePath, plan));
    }
    if (m_record && plan.runs() && !m_quiet)
        RecordLines::printBeforeWriting(plan.databaseReason, *m_record);
}

void CliReporter::errorOccurred(const ErrorReport& error)
{
    if (!m_end)
        m_end = Clock::now();
    endProgress();
    if (InterruptNumber && !m_interruptTold) {
        m_interruptTold = true;
        // Stopped before the first write: the HC is as it was, and neither the
        // link nor the update failed.
        if (error.kind == ErrorKind::NoHC || (error.kind == ErrorKind::UpdateFailed && m_bytesSent == 0)) {
            tellStopped(NothingWritten);
            return;
        }
        // Stopped between two commands: nothing failed, and the HC needs no power
        // cycle, only the rest of the update.
        if (error.cause.reason == HCFailure::Cancelled) {
            tellStopped(UpdateUnfinished);
            return;
        }
        say(InterruptedMessage);
    }
    m_lastError = errorText(error);
    m_portLost = error.cause.reason == HCFailure::PortLost;
    m_lastDetail = ErrorLines::imageDetail(error, m_imagePath);
    if (m_lastDetail.empty()) {
        // A port that went away says what to do about it; other failures name the
        // command that failed and how.
        const std::string cause = failureCause(error);
        m_lastDetail = !cause.empty() ? cause : hcFailureDetail(error.cause);
    }
    if (!m_quiet)
        ErrorLines::printError(m_lastError, m_lastDetail);
}

void CliReporter::stoppedBeforeStart()
{
    if (!m_end)
        m_end = Clock::now();
    tellStopped(NothingWritten);
}

void CliReporter::tellStopped(const char* leftWith)
{
    // Kept as the error and the line under it, as a failure's are: the JSON's
    // `error` and `detail`, and the --all cause for the HC, say the same.
    m_lastError = InterruptedMessage;
    m_lastDetail = leftWith;
    say(m_lastError);
    say(m_lastDetail);
}

void CliReporter::say(const std::string& line) const
{
    if (!m_quiet)
        std::fprintf(stderr, "%s\n", line.c_str());
}
