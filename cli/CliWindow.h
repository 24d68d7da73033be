// The command-line tool's stand-in for the window: status texts and errors go to
// standard error, progress to a line redrawn in place on a terminal (or a plain line
// every few percent), and the final report is left for main() to print on standard
// output.
#pragma once
#include "Clock.h"
#include "UpdateWindow.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>

class TfUpdate;

class TCliWindow : public TUpdateWindow {
public:
    TCliWindow();

    void SetCore(TfUpdate* core) { FCore = core; }
    // The last status-line text that was neither progress nor a passing state: the
    // version report, "Update Complete.".
    const std::string& FinalText() const { return FFinal; }
    // Ends a progress bar line, if one is drawn.
    void EndProgress();
    // The last error shown and the line under it ("path: reason"), for --json.
    const std::string& LastError() const { return FLastError; }
    const std::string& LastErrorDetail() const { return FLastDetail; }
    // The link found the HC: it then leaves the port box disabled, showing the port.
    bool Linked() const { return !IsEnabled(TControl::cbPort); }
    // The identity reply the link read (the core's Response holds later replies by
    // the end of an update).
    const uint8_t* Identity() const { return FIdentity.data(); }
    // Seconds since the window was made, which is when the command started.
    double ElapsedSecs() const;

    void SetPrompt(const std::string& text) override;
    void SetPromptColour(TPromptColour) override {}
    void SetPoorPortVisible(bool visible) override;
    bool IsChecked(TControl box) const override;
    void SetChecked(TControl box, bool checked) override { FChecked[box] = checked; }
    std::string Text(TControl control) const override;
    void SetText(TControl control, const std::string& text) override { FTexts[control] = text; }
    bool IsEnabled(TControl control) const override;
    void SetEnabled(TControl control, bool enabled) override;
    void ShowError(const std::string& message) override;
    bool RunOpenDialog(std::string&) override { return false; }
    void ProcessMessages() override;
    void WaitForEvents(TCOMPort* port, int milliseconds) override;

private:
    void ShowProgress();

    TfUpdate* FCore = nullptr;
    std::map<TControl, bool> FChecked, FEnabled;
    std::map<TControl, std::string> FTexts;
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
    std::array<uint8_t, 7> FIdentity{};
    bool FPoorPortShown = false;
    bool FInterruptTold = false;
};

// Ctrl-C, SIGTERM and SIGHUP: the update then stops at its next command boundary, as
// when the window is closed, and reports the failure after "Interrupted.".
void InstallInterruptHandler();
// The first of those signals that came, or 0.
int InterruptSignal();
