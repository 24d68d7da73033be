/*
 * Stands in for a real window by keeping control states in maps and recording what is shown. Event
 * pumping is only counted, which lets a run be closed at a chosen point, and waiting goes to the
 * port or the clock.
 */
#include "FuzzWindow.h"

#include "Clock.h"
#include "ComPort.h"
#include "Messages.h"

FuzzWindow::FuzzWindow()
{
    FChecked = {{TControl::cbUpdateDB, true}, {TControl::cbAutoSelectCOMPort, true}};
    FText = {{TControl::cbPort, "COM1"}};
    for (TControl c : {TControl::ePGMFileName, TControl::btSelectPGMFile, TControl::btVersion,
                       TControl::cbUpdateDB, TControl::cbAutoSelectCOMPort})
        FEnabled[c] = true;
}

void FuzzWindow::SetPrompt(const std::string& text)
{
    prompt = text;
    // Stays true once set, even if a later prompt replaces the text.
    completeShown = completeShown || text == Msg::Complete;
}

bool FuzzWindow::IsChecked(TControl box) const
{
    // A control with no entry reads as unchecked, and find avoids adding one.
    const auto found = FChecked.find(box);
    return found != FChecked.end() && found->second;
}

std::string FuzzWindow::Text(TControl control) const
{
    const auto found = FText.find(control);
    return found == FText.end() ? std::string() : found->second;
}

bool FuzzWindow::IsEnabled(TControl control) const
{
    const auto found = FEnabled.find(control);
    return found != FEnabled.end() && found->second;
}

bool FuzzWindow::RunOpenDialog(std::string&) { return false; }

void FuzzWindow::ProcessMessages()
{
    if (++FPumps == closeAfter && onClose)
        onClose();
}

void FuzzWindow::WaitForEvents(TCOMPort* port, int milliseconds)
{
    if (milliseconds <= 0)
        return;
    // With a port the wait can end early, when input arrives; without one it lasts the full time.
    if (port)
        port->WaitForInput(milliseconds);
    else
        Clock::SleepFor(std::chrono::milliseconds(milliseconds));
}
