#include "CliReporter.h"
#include "Messages.h"
#include "StatusText.h"
#include "UserLocale.h"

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
// Lock-free, so the signal handler may set it.
std::atomic<bool> Interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnInterrupt(int)
{
    if (Interrupted.load())
        std::_Exit(130);
    Interrupted.store(true);
}
constexpr int BarWidth = 40;
} // namespace

const std::atomic<bool>& InstallInterruptHandler()
{
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    return Interrupted;
}

TCliReporter::TCliReporter() { FTerminal = isatty(fileno(stderr)) != 0; }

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
    const std::string text = ProgressText(bytesSent, totalBytes, UserLocale::DecimalSeparator());
    if (text.empty())
        return;
    const int whole = static_cast<int>(ProgressHundredths(bytesSent, totalBytes) / 100);
    if (FTerminal) {
        const int filled = whole * BarWidth / 100;
        std::fprintf(stderr, "\r[%s%s] %s ", std::string(static_cast<size_t>(filled), '#').c_str(),
                     std::string(static_cast<size_t>(BarWidth - filled), ' ').c_str(), text.c_str());
        std::fflush(stderr);
        FBarDrawn = true;
    } else if (whole != FLastWholePercent) {
        std::fprintf(stderr, "%d%%\n", whole);
    }
    FLastWholePercent = whole;
}

void TCliReporter::EndProgress()
{
    if (FBarDrawn)
        std::fputc('\n', stderr);
    FBarDrawn = false;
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
    std::fprintf(stderr, "Error: %s\n", error.message.c_str());
}
