// The window the fuzzing harness gives the core: it keeps what the core showed and
// sleeps on the virtual clock. It can close itself (set Quit) after a number of
// ProcessMessages calls, as a user closing the window in the middle would.
#pragma once
#include "UpdateWindow.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

class FuzzWindow : public TUpdateWindow {
public:
    FuzzWindow();

    void SetPrompt(const std::string& text) override;
    void SetPromptColour(TPromptColour colour) override { promptColour = colour; }
    void SetPoorPortVisible(bool visible) override { poorPortVisible = visible; }
    bool IsChecked(TControl box) const override;
    void SetChecked(TControl box, bool checked) override { FChecked[box] = checked; }
    std::string Text(TControl control) const override;
    void SetText(TControl control, const std::string& text) override { FText[control] = text; }
    bool IsEnabled(TControl control) const override;
    void SetEnabled(TControl control, bool enabled) override { FEnabled[control] = enabled; }
    void ShowError(const std::string& message) override { errors.push_back({message, promptColour}); }
    bool RunOpenDialog(std::string& fileName) override;
    void ProcessMessages() override;
    void WaitForEvents(TCOMPort* port, int milliseconds) override;

    struct TShownError {
        std::string message;
        TPromptColour colour; // of the status line while the box was up
    };
    std::string prompt;
    TPromptColour promptColour = TPromptColour::ButtonFace;
    bool poorPortVisible = false;
    bool completeShown = false; // "Update Complete." was ever on the status line
    std::vector<TShownError> errors;
    // Run once, at the closeAfter'th ProcessMessages (0: never).
    int closeAfter = 0;
    std::function<void()> onClose;

private:
    std::map<TControl, bool> FEnabled;
    std::map<TControl, bool> FChecked;
    std::map<TControl, std::string> FText;
    int FPumps = 0;
};
