// What the window logic (UpdateWindowLogic) asks of a window: show this, read that. The
// Qt and Win32 windows implement it as passive views: they show what they are told
// and forward only the user's own edits and clicks to the logic's handlers. Every
// call is made on the window's thread, except wakeWindowThread.
#pragma once
#include "plan/UpdatePlan.h"
#include "protocol/HCProtocol.h"
#include "update/UpdateObserver.h"
#include "window/WindowLayout.h"

#include <optional>
#include <string>
#include <vector>

namespace quorvel {

using Control = WindowLayout::Control;

// The status line's background: button face normally, red while an update failure is
// being reported, lime green after a successful update.
enum class PromptColour { ButtonFace, Red, Lime };

class UpdateView {
public:
    virtual ~UpdateView() = default;

    // The status line lbPrompt and the slow-adapter notice lbPoorPort.
    virtual void setPrompt(const std::string& text) = 0;
    virtual void setPromptColour(PromptColour colour) = 0;
    virtual void setPoorPortVisible(bool visible) = 0;

    // Check boxes (Control::EnforceDatabase, AutoDetect), texts (ImagePath, PortBox)
    // and enabled states. Setting from code does not call back into the logic: it runs
    // its own change handlers where a change from code needs them.
    virtual bool isChecked(Control box) const = 0;
    virtual void setChecked(Control box, bool checked) = 0;
    virtual std::string text(Control control) const = 0;
    virtual void setText(Control control, const std::string& text) = 0;
    virtual void setEnabled(Control control, bool enabled) = 0;

    // A modal box: caption "Error", the error icon, an OK button only. Returns once
    // the user has dismissed it.
    virtual void showError(const std::string& message) = 0;

    // The open-file dialog with the one firmware filter. Returns false on cancel;
    // `fileName` comes in as the dialog's previous choice.
    virtual bool runOpenDialog(std::string& fileName) = 0;

    // The ports the window offers by its own names, where the loader does not number
    // the machine's ports itself (the web page: the ports the user granted it);
    // none for the desktop windows, whose port box names COM ports.
    virtual std::optional<std::vector<std::string>> offeredPorts() const { return std::nullopt; }

    // For a view with room for what the command-line tool says besides the status
    // line (the web page): the plan, once the HC answered and before the first
    // write (the port, the HC with the rate it answered at), and every percentage
    // the status line shows, for the time left. The desktop windows show neither.
    virtual void showPlan(const std::string& portName, const HCIdentity& identity, const UpdatePlan& plan)
    {
        (void)portName, (void)identity, (void)plan;
    }
    virtual void showProgress(const Status& progress) { (void)progress; }

    // From any thread: have the window's thread call UpdateWindowLogic::showIntents soon.
    virtual void wakeWindowThread() = 0;

    // An operation has ended and everything it reported has been shown: a window
    // closed meanwhile may go now.
    virtual void operationEnded() = 0;
};

} // namespace quorvel
