// The small handlers that keep the window's controls consistent.
#include "f_Update.h"

void TfUpdate::ePGMFileNameChange()
{
    Window.SetEnabled(TControl::btPGMLoad, !Window.Text(TControl::ePGMFileName).empty());
}

void TfUpdate::btSelectPGMFileClick()
{
    if (FBusy)
        return;
    // A cancelled dialog leaves the edit as it was: the user may have typed a name.
    std::string chosen = FDialogFileName;
    if (!Window.RunOpenDialog(chosen))
        return;
    FDialogFileName = chosen;
    Window.SetText(TControl::ePGMFileName, chosen);
    ePGMFileNameChange();
}

void TfUpdate::cbAutoSelectCOMPortClick()
{
    Window.SetEnabled(TControl::cbPort, !Window.IsChecked(TControl::cbAutoSelectCOMPort));
}

void TfUpdate::FormClose() { Quit = true; }

void TfUpdate::DisableAllComponent()
{
    for (TControl c : {TControl::btPGMLoad, TControl::btVersion, TControl::btSelectPGMFile,
                       TControl::ePGMFileName, TControl::cbUpdateDB})
        Window.SetEnabled(c, false);
}

void TfUpdate::EnableAllComponent()
{
    if (!Window.Text(TControl::ePGMFileName).empty())
        Window.SetEnabled(TControl::btPGMLoad, true);
    for (TControl c : {TControl::btVersion, TControl::btSelectPGMFile, TControl::ePGMFileName,
                       TControl::cbUpdateDB})
        Window.SetEnabled(c, true);
}
