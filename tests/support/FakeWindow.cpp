/*
 * Keeps the window's state in memory: maps keyed by control hold what is enabled, checked and
 * written, while the prompt, colour, notice and text setters also append to histories a test can
 * read afterwards. The constructor fills the maps directly, so the starting texts appear in no
 * history. A control absent from a map reads as disabled, unchecked or empty. ProcessMessages is
 * where a test's hook gets to act while the core is running.
 */
#include "FakeWindow.h"

#include "ComPort.h"

#include <chrono>
#include <thread>

FakeWindow::FakeWindow()
{
    // As the window comes up: no file chosen, so Update is disabled; the database is
    // enforced and the port found automatically, so the port box is disabled.
    FEnabled = {
        {TControl::ePGMFileName, true},  {TControl::btSelectPGMFile, true},
        {TControl::btPGMLoad, false},    {TControl::btVersion, true},
        {TControl::cbUpdateDB, true},    {TControl::cbAutoSelectCOMPort, true},
        {TControl::cbPort, false},
    };
    FChecked = {{TControl::cbUpdateDB, true}, {TControl::cbAutoSelectCOMPort, true}};
    FText = {{TControl::ePGMFileName, ""}, {TControl::cbPort, "COM1"}};
}

void FakeWindow::SetPrompt(const std::string& text)
{
    prompt = text;
    promptHistory.push_back(text);
}

void FakeWindow::SetPromptColour(TPromptColour colour)
{
    promptColour = colour;
    colourHistory.push_back(colour);
}

// The notice starts hidden, so calls with false, true, true, false record only true, false.
void FakeWindow::SetPoorPortVisible(bool visible)
{
    if (visible != poorPortVisible)
        poorPortHistory.push_back(visible);
    poorPortVisible = visible;
}

bool FakeWindow::IsChecked(TControl box) const
{
    const auto found = FChecked.find(box);
    return found != FChecked.end() && found->second;
}

void FakeWindow::SetChecked(TControl box, bool checked) { FChecked[box] = checked; }

std::string FakeWindow::Text(TControl control) const
{
    const auto found = FText.find(control);
    return found == FText.end() ? std::string() : found->second;
}

void FakeWindow::SetText(TControl control, const std::string& text)
{
    FText[control] = text;
    FTextHistory[control].push_back(text);
}

std::vector<std::string> FakeWindow::TextHistory(TControl control) const
{
    const auto found = FTextHistory.find(control);
    return found == FTextHistory.end() ? std::vector<std::string>() : found->second;
}

bool FakeWindow::IsEnabled(TControl control) const
{
    const auto found = FEnabled.find(control);
    return found != FEnabled.end() && found->second;
}

void FakeWindow::SetEnabled(TControl control, bool enabled) { FEnabled[control] = enabled; }

// The prompt and its colour are copied now, since later calls may change them.
void FakeWindow::ShowError(const std::string& message)
{
    errors.push_back({message, prompt, promptColour});
}

bool FakeWindow::RunOpenDialog(std::string& fileName)
{
    ++openDialogRuns;
    // A cancelled dialog still counts as a run and leaves fileName as it was.
    if (!dialogAccepts)
        return false;
    fileName = dialogFileName;
    return true;
}

void FakeWindow::ProcessMessages()
{
    // Counted before the hook check, so calls made from inside the hook count too.
    ++processMessagesCalls;
    if (!onProcessMessages || FInHook)
        return;
    // Not re-entered when the hook itself runs the core, which pumps messages again.
    struct TGuard {
        bool& flag;
        // Clears the flag even when the hook throws; left set, it would keep the hook from running
        // again.
        ~TGuard() { flag = false; }
    } guard{FInHook};
    FInHook = true;
    onProcessMessages();
}

void FakeWindow::WaitForEvents(TCOMPort* port, int milliseconds)
{
    if (milliseconds <= 0)
        return;
    // Without a port there is no input to wait for, so the full time is slept.
    if (port)
        port->WaitForInput(milliseconds);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

std::vector<std::string> FakeWindow::ErrorMessages() const
{
    std::vector<std::string> messages;
    for (const auto& error : errors)
        messages.push_back(error.message);
    return messages;
}
