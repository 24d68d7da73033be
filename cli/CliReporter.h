// What the command-line tool shows of an operation: status texts and errors on
// standard error, progress as a line redrawn in place on a terminal (or a plain
// line every few percent), and the final report (the versions, "Update Complete.")
// kept for main() to print on standard output.
#pragma once
#include "Clock.h"
#include "UpdateObserver.h"

#include <atomic>
#include <cstdint>
#include <string>

class TCliReporter : public TUpdateObserver {
public:
    // `imagePath`: the file the command names, for the line under an image error.
    explicit TCliReporter(std::string imagePath);

    // The last status-line text that was neither progress nor a passing state: the
    // version report, "Update Complete.".
    const std::string& FinalText() const { return FFinal; }
    // Ends a progress line, if one is drawn.
    void EndProgress();
    // The last error shown and the line under it ("path: reason"), for --json.
    const std::string& LastError() const { return FLastError; }
    const std::string& LastErrorDetail() const { return FLastDetail; }
    // The last error came from a port that went away: its line says what to do.
    bool PortLost() const { return FPortLost; }
    // The bytes the update had dealt with by its last progress report.
    int32_t BytesSent() const { return FBytesSent; }
    // Seconds since the reporter was made, which is when the command started.
    double ElapsedSecs() const;

    void Status(const TStatus& status) override;
    void SlowAdapterNotice(bool visible) override;
    void PortTried(const std::string&) override {}
    void Linked(const std::string&, const THCIdentity&) override {}
    void LinkFailed(bool) override {}
    void UpdateBegins(const TUpdatePlan&) override {}
    void Error(const TErrorReport& error) override;

private:
    void ShowProgress(int32_t bytesSent, int32_t totalBytes);

    std::string FImagePath;
    std::string FFinal;
    bool FTerminal = false;
    bool FBarDrawn = false;
    size_t FBarLength = 0;
    int FLastPlainStep = -1;
    // The rate is measured from the first progress report on, so that the link's time
    // does not count as slow writing.
    Clock::TimePoint FStart = Clock::Now(), FFirstReport, FLastDraw;
    int64_t FFirstReportBytes = -1;
    std::string FLastError, FLastDetail;
    bool FPortLost = false;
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
