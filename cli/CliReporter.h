// What the command-line tool shows of an operation: status texts and errors on
// standard error, progress as a bar on a terminal (or a line per whole percent), and
// the final report (the versions, "Update Complete.") kept for main() to print on
// standard output.
#pragma once
#include "UpdateObserver.h"

#include <atomic>
#include <string>

class TCliReporter : public TUpdateObserver {
public:
    TCliReporter();

    const std::string& FinalText() const { return FFinal; }
    // The bytes the update had sent by its last progress report.
    int32_t BytesSent() const { return FBytesSent; }
    // Ends a progress bar line, if one is drawn.
    void EndProgress();

    void Status(const TStatus& status) override;
    void SlowAdapterNotice(bool visible) override;
    void PortTried(const std::string&) override {}
    void Linked(const std::string&, const THCIdentity&) override {}
    void LinkFailed(bool) override {}
    void UpdateBegins(const TUpdatePlan&) override {}
    void Error(const TErrorReport& error) override;

private:
    void ShowProgress(int32_t bytesSent, int32_t totalBytes);

    std::string FFinal;
    bool FTerminal = false;
    bool FBarDrawn = false;
    int FLastWholePercent = -1;
    bool FPoorPortShown = false;
    bool FInterruptTold = false;
    int32_t FBytesSent = 0;
};

// Ctrl-C, SIGTERM and SIGHUP set the flag: the update then stops at its next
// command boundary, as when the window is closed, and reports the failure after
// "Interrupted.".
const std::atomic<bool>& InstallInterruptHandler();
// The first of those signals that came, or 0.
int InterruptSignal();
