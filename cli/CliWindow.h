// The command-line tool's stand-in for the window: status texts and errors go to
// standard error, progress to a bar on a terminal (or a line per whole percent), and
// the final report is left for main() to print on standard output.
#pragma once
#include "UpdateWindow.h"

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

    void SetPrompt(const std::string& text) override;
    void SetPromptColour(TPromptColour) override {}
    void SetPoorPortVisible(bool visible) override;
    bool IsChecked(TControl box) const override;
    void SetChecked(TControl box, bool checked) override { FChecked[box] = checked; }
    std::string Text(TControl control) const override;
    void SetText(TControl control, const std::string& text) override { FTexts[control] = text; }
    bool IsEnabled(TControl control) const override;
    void SetEnabled(TControl control, bool enabled) override { FEnabled[control] = enabled; }
    void ShowError(const std::string& message) override;
    bool RunOpenDialog(std::string&) override { return false; }
    void ProcessMessages() override;
    void WaitForEvents(TCOMPort* port, int milliseconds) override;

private:
    void ShowPercent(const std::string& text);

    TfUpdate* FCore = nullptr;
    std::map<TControl, bool> FChecked, FEnabled;
    std::map<TControl, std::string> FTexts;
    std::string FFinal;
    bool FTerminal = false;
    bool FBarDrawn = false;
    int FLastWholePercent = -1;
    bool FPoorPortShown = false;
    bool FInterruptTold = false;
};

// Ctrl-C, SIGTERM and SIGHUP: the update then stops at its next command boundary, as
// when the window is closed, and reports the failure after "Interrupted.".
void InstallInterruptHandler();
// The first of those signals that came, or 0.
int InterruptSignal();
