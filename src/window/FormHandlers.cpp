// The small handlers that keep the window's controls consistent, and how the
// operations' intents change the window.
#include "f_Update.h"
#include "FailureCause.h"
#include "Messages.h"
#include "StatusText.h"
#include "UserLocale.h"

TfUpdate::TfUpdate(TUpdateView& view, TCOMPort& port)
    : FView(view), FIntents([&view] { view.WakeWindowThread(); }), FObserver(FIntents, *this),
      FUpdater(port, FObserver)
{
}

TfUpdate::~TfUpdate()
{
    FQuit = true;
    if (FWorker.joinable())
        FWorker.join();
}

void TfUpdate::ePGMFileNameChange()
{
    FView.SetEnabled(TControl::btPGMLoad, !FView.Text(TControl::ePGMFileName).empty());
}

void TfUpdate::btSelectPGMFileClick()
{
    if (FBusy)
        return;
    // A cancelled dialog leaves the edit as it was: the user may have typed a name.
    std::string chosen = FDialogFileName;
    if (!FView.RunOpenDialog(chosen))
        return;
    FDialogFileName = chosen;
    FView.SetText(TControl::ePGMFileName, chosen);
    ePGMFileNameChange();
}

void TfUpdate::cbAutoSelectCOMPortClick()
{
    FView.SetEnabled(TControl::cbPort, !FView.IsChecked(TControl::cbAutoSelectCOMPort));
}

void TfUpdate::FormClose() { FQuit = true; }

void TfUpdate::DisableAllComponent()
{
    for (TControl c : {TControl::btPGMLoad, TControl::btVersion, TControl::btSelectPGMFile,
                       TControl::ePGMFileName, TControl::cbUpdateDB})
        FView.SetEnabled(c, false);
}

void TfUpdate::EnableAllComponent()
{
    if (!FView.Text(TControl::ePGMFileName).empty())
        FView.SetEnabled(TControl::btPGMLoad, true);
    for (TControl c : {TControl::btVersion, TControl::btSelectPGMFile, TControl::ePGMFileName,
                       TControl::cbUpdateDB})
        FView.SetEnabled(c, true);
}

void TfUpdate::ShowStatus(const TStatus& status)
{
    if (status.kind == TStatusKind::Progress) {
        // No total known: no percentage, the line keeps what it shows.
        const std::string text = StatusText(status, UserLocale::DecimalSeparator());
        if (!text.empty())
            FView.SetPrompt(text);
        return;
    }
    FView.SetPrompt(StatusText(status, UserLocale::DecimalSeparator()));
    if (status.kind == TStatusKind::Cleared)
        FView.SetPromptColour(TPromptColour::ButtonFace);
    else if (status.kind == TStatusKind::Done)
        FView.SetPromptColour(TPromptColour::Lime);
}

// After a HC answered, the window stays with that port: auto-detect off, the port box
// showing it and locked, until the user changes either.
void TfUpdate::ShowLinked(const std::string& portName)
{
    FView.SetText(TControl::cbPort, portName);
    FView.SetChecked(TControl::cbAutoSelectCOMPort, false);
    cbAutoSelectCOMPortClick();
    FView.SetEnabled(TControl::cbPort, false);
}

void TfUpdate::ShowLinkFailed()
{
    if (FView.IsChecked(TControl::cbAutoSelectCOMPort))
        FView.SetText(TControl::cbPort, "COM1");
}

void TfUpdate::ShowUpdateBegins(bool databaseForced)
{
    if (databaseForced)
        FView.SetChecked(TControl::cbUpdateDB, true); // stays checked afterwards
    DisableAllComponent();
    FControlsLocked = true;
}

void TfUpdate::ShowError(const TErrorReport& error)
{
    if (error.redWhileShown)
        FView.SetPromptColour(TPromptColour::Red);
    // The message stays as it is; what the loader knows of the cause goes below it.
    const std::string cause = FailureCause(error);
    FView.ShowError(cause.empty() ? error.message : error.message + "\n\n" + cause);
}
