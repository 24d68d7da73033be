// What the window logic (TfUpdate) asks of a window: show this, read that. The
// Qt and Win32 windows implement it as passive views: they show what they are told
// and forward only the user's own edits and clicks to the logic's handlers. Every
// call is made on the window's thread, except WakeWindowThread.
#pragma once
#include "FormLayout.h"

#include <string>

using TControl = FormLayout::TControl;

// The status line's background: button face normally, red while an update failure is
// being reported, lime green after a successful update.
enum class TPromptColour { ButtonFace, Red, Lime };

class TUpdateView {
public:
    virtual ~TUpdateView() = default;

    // The status line lbPrompt and the slow-adapter notice lbPoorPort.
    virtual void SetPrompt(const std::string& text) = 0;
    virtual void SetPromptColour(TPromptColour colour) = 0;
    virtual void SetPoorPortVisible(bool visible) = 0;

    // Check boxes (cbUpdateDB, cbAutoSelectCOMPort), texts (ePGMFileName, cbPort) and
    // enabled states. Setting from code does not call back into the logic: it runs
    // its own change handlers where a change from code needs them.
    virtual bool IsChecked(TControl box) const = 0;
    virtual void SetChecked(TControl box, bool checked) = 0;
    virtual std::string Text(TControl control) const = 0;
    virtual void SetText(TControl control, const std::string& text) = 0;
    virtual void SetEnabled(TControl control, bool enabled) = 0;

    // A modal box: caption "Error", the error icon, an OK button only. Returns once
    // the user has dismissed it.
    virtual void ShowError(const std::string& message) = 0;

    // The open-file dialog with the one firmware filter. Returns false on cancel;
    // `fileName` comes in as the dialog's previous choice.
    virtual bool RunOpenDialog(std::string& fileName) = 0;

    // From any thread: have the window's thread call TfUpdate::ShowIntents soon.
    virtual void WakeWindowThread() = 0;

    // An operation has ended and everything it reported has been shown: a window
    // closed meanwhile may go now.
    virtual void OperationEnded() = 0;
};
