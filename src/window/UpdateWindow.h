// The one small interface through which the loader's core talks to its window.
// The Qt window, the Win32 window and the command-line tool each implement it; the
// core includes no toolkit header.
#pragma once
#include <string>

class TCOMPort;

enum class TControl {
    ePGMFileName,        // image file name edit
    btSelectPGMFile,     // "&Browse"
    btPGMLoad,           // "&Update"
    btVersion,           // "HC. &Version"
    cbUpdateDB,          // "Enforce database update"
    cbAutoSelectCOMPort, // "Auto-detect COM Port"
    cbPort,              // the port box
};

enum class TPromptColour { ButtonFace, Red, Lime };

class TUpdateWindow {
public:
    virtual ~TUpdateWindow() = default;

    // The status line lbPrompt and the slow-adapter notice lbPoorPort.
    virtual void SetPrompt(const std::string& text) = 0;
    virtual void SetPromptColour(TPromptColour colour) = 0;
    virtual void SetPoorPortVisible(bool visible) = 0;

    // Check boxes (cbUpdateDB, cbAutoSelectCOMPort), texts (ePGMFileName, cbPort) and
    // enabled states. Setting from code does not call back into the core: the core
    // runs its own change handlers where a change from code needs them. Front ends
    // forward only the user's own edits and clicks.
    virtual bool IsChecked(TControl box) const = 0;
    virtual void SetChecked(TControl box, bool checked) = 0;
    virtual std::string Text(TControl control) const = 0;
    virtual void SetText(TControl control, const std::string& text) = 0;
    virtual bool IsEnabled(TControl control) const = 0;
    virtual void SetEnabled(TControl control, bool enabled) = 0;

    // A modal box: caption "Error", the error icon, an OK button only.
    virtual void ShowError(const std::string& message) = 0;

    // The open-file dialog with the one firmware filter. Returns false on cancel;
    // `fileName` comes in as the dialog's previous choice.
    virtual bool RunOpenDialog(std::string& fileName) = 0;

    // Handle the window's pending events once and return.
    virtual void ProcessMessages() = 0;

    // Sleep until window events arrive, `port` has received bytes, or `milliseconds`
    // pass, whichever is first; window events that arrive are handled. `port` is null
    // when input on it cannot end the wait (closed, or a partial reply left in the
    // driver's queue: then the port stays readable and watching it would spin). Bytes
    // the port holds (TCOMPort::HoldQueued) do not make it readable.
    virtual void WaitForEvents(TCOMPort* port, int milliseconds) = 0;
};
