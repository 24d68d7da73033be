#include "CliWindow.h"
#include "ComPort.h"
#include "Messages.h"
#include "f_Update.h"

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
volatile std::sig_atomic_t Interrupted = 0;
// The first Ctrl-C lets a running update stop where the HC can take a retry (at its
// next acknowledgement); a second one ends the tool at once.
extern "C" void OnInterrupt(int)
{
    if (Interrupted)
        std::_Exit(130);
    Interrupted = 1;
}
constexpr int BarWidth = 40;
} // namespace

void InstallInterruptHandler()
{
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
}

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

void TCliWindow::SetPrompt(const std::string& text)
{
    if (text.empty())
        return;
    if (text.back() == '%') {
        ShowPercent(text);
        return;
    }
    if (text == Msg::Trying || text == Msg::Erasing) {
        EndProgress();
        std::fprintf(stderr, "%s\n", text.c_str());
        return;
    }
    FFinal = text;
}

void TCliWindow::ShowPercent(const std::string& text)
{
    const double percent = std::atof(text.c_str()); // stops at a ',' separator: whole percent is all we use
    const int whole = static_cast<int>(percent);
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

void TCliWindow::EndProgress()
{
    if (FBarDrawn)
        std::fputc('\n', stderr);
    FBarDrawn = false;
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
    std::fprintf(stderr, "Error: %s\n", message.c_str());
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
