// A window without a screen for driving the core in the Windows tests: it keeps
// what the core shows and answers what the core asks, as the real window starts.
#pragma once
#include "ComPort.h"
#include "UpdateWindow.h"
#include "Win32Types.h"

#include <map>
#include <string>
#include <vector>

class TTestWindow : public TUpdateWindow {
public:
    std::vector<std::string> prompts; // every status-line text, in order
    std::vector<std::string> errors;  // every message box
    TPromptColour colour = TPromptColour::ButtonFace;

    TTestWindow()
    {
        checked[TControl::cbUpdateDB] = true;
        checked[TControl::cbAutoSelectCOMPort] = true;
        texts[TControl::cbPort] = "COM1";
        enabled[TControl::btPGMLoad] = false;
        enabled[TControl::cbPort] = false;
    }

    // Manual port mode, as a user would set it before an operation.
    void UsePort(const std::string& port)
    {
        checked[TControl::cbAutoSelectCOMPort] = false;
        enabled[TControl::cbPort] = true;
        texts[TControl::cbPort] = port;
    }

    std::string Prompt() const { return prompts.empty() ? std::string() : prompts.back(); }

    void SetPrompt(const std::string& text) override { prompts.push_back(text); }
    void SetPromptColour(TPromptColour value) override { colour = value; }
    void SetPoorPortVisible(bool) override {}
    bool IsChecked(TControl box) const override { return Find(checked, box, false); }
    void SetChecked(TControl box, bool value) override { checked[box] = value; }
    std::string Text(TControl control) const override { return Find(texts, control, std::string()); }
    void SetText(TControl control, const std::string& text) override { texts[control] = text; }
    bool IsEnabled(TControl control) const override { return Find(enabled, control, true); }
    void SetEnabled(TControl control, bool value) override { enabled[control] = value; }
    void ShowError(const std::string& message) override { errors.push_back(message); }
    bool RunOpenDialog(std::string&) override { return false; }
    void ProcessMessages() override {}
    void WaitForEvents(TCOMPort* port, int milliseconds) override
    {
        if (port)
            port->WaitForInput(milliseconds);
        else
            Sleep(static_cast<DWORD>(milliseconds));
    }

private:
    template <typename TValue>
    static TValue Find(const std::map<TControl, TValue>& map, TControl key, TValue otherwise)
    {
        auto it = map.find(key);
        return it == map.end() ? otherwise : it->second;
    }

    std::map<TControl, bool> checked, enabled;
    std::map<TControl, std::string> texts;
};
