// FakeWindow: a TUpdateWindow for the core's tests. It starts as the real window
// does and keeps everything the core shows: the status line and its colours over
// time, the slow-adapter notice, and every error box with the status line as it
// stood while the box was up.
#pragma once
#include "UpdateWindow.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

class FakeWindow : public TUpdateWindow {
public:
    struct ShownError {
        std::string message;
        std::string prompt;         // lbPrompt while the box was shown
        TPromptColour promptColour; // and its colour
    };

    FakeWindow();

    // ---- TUpdateWindow ---------------------------------------------------------
    void SetPrompt(const std::string& text) override;
    void SetPromptColour(TPromptColour colour) override;
    void SetPoorPortVisible(bool visible) override;
    bool IsChecked(TControl box) const override;
    void SetChecked(TControl box, bool checked) override;
    std::string Text(TControl control) const override;
    void SetText(TControl control, const std::string& text) override;
    bool IsEnabled(TControl control) const override;
    void SetEnabled(TControl control, bool enabled) override;
    void ShowError(const std::string& message) override;
    bool RunOpenDialog(std::string& fileName) override;
    void ProcessMessages() override;
    void WaitForEvents(TCOMPort* port, int milliseconds) override;

    // ---- What the core did ------------------------------------------------------
    std::string prompt;
    TPromptColour promptColour = TPromptColour::ButtonFace;
    bool poorPortVisible = false;
    std::vector<std::string> promptHistory;          // every SetPrompt, in order
    std::vector<TPromptColour> colourHistory;        // every SetPromptColour
    // The notice's changes only: the core sets it on every poll of a long wait, and
    // showing a label already shown changes nothing on the screen.
    std::vector<bool> poorPortHistory;
    std::vector<ShownError> errors;                  // every ShowError
    std::vector<std::string> TextHistory(TControl control) const; // every SetText
    int processMessagesCalls = 0;
    int openDialogRuns = 0;

    // ---- What the test makes the window do --------------------------------------
    // Run on every ProcessMessages (not re-entered from inside itself): click another
    // button mid-operation, close the window (set Quit), count polls.
    std::function<void()> onProcessMessages;
    // The open-file dialog: accept with dialogFileName, or cancel.
    bool dialogAccepts = true;
    std::string dialogFileName;

    // The texts of the error boxes only.
    std::vector<std::string> ErrorMessages() const;

private:
    std::map<TControl, bool> FEnabled;
    std::map<TControl, bool> FChecked;
    std::map<TControl, std::string> FText;
    std::map<TControl, std::vector<std::string>> FTextHistory;
    bool FInHook = false;
};
