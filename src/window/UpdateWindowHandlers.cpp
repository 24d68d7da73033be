// The small handlers that keep the window's controls consistent, and how the
// operations' intents change the window.
#include "window/UpdateWindowLogic.h"
#include "messages/ErrorText.h"
#include "messages/StatusText.h"
#include "messages/WindowText.h"
#include "update/UserLocale.h"

namespace quorvel {

UpdateWindowLogic::UpdateWindowLogic(UpdateView& view, SerialPort& port, WindowRuntime runtime)
    : m_view(view), m_intents([&view] { view.wakeWindowThread(); }), m_observer(m_intents, *this),
      m_updater(port, m_observer), m_runtime(runtime)
{
    if (!m_runtime.unfinished)
        m_runtime.unfinished = &m_stateFolder;
}

UpdateWindowLogic::~UpdateWindowLogic()
{
    m_quit = true;
    if (m_worker.joinable())
        m_worker.join();
}

void UpdateWindowLogic::onImagePathEdited()
{
    m_view.setEnabled(Control::UpdateButton, !m_view.text(Control::ImagePath).empty());
}

void UpdateWindowLogic::onChooseImageClicked()
{
    if (m_busy)
        return;
    // A cancelled dialog leaves the edit as it was: the user may have typed a name.
    std::string chosen = m_dialogFileName;
    if (!m_view.runOpenDialog(chosen))
        return;
    onImageChosen(chosen);
}

void UpdateWindowLogic::onImageChosen(const std::string& path)
{
    m_dialogFileName = path;
    m_view.setText(Control::ImagePath, path);
    onImagePathEdited();
}

void UpdateWindowLogic::onStarted(const std::vector<std::string>& arguments)
{
    if (arguments.empty())
        return;
    // A file whose name begins with a dash is opened as ./-name: a file manager passes
    // whole paths, and a dash here is an option the window does not have.
    if (arguments.size() == 1 && !arguments.front().empty() && arguments.front().front() != '-') {
        onImageChosen(arguments.front());
        return;
    }
    m_view.setPrompt(WindowText::StartedWith);
}

void UpdateWindowLogic::onAutoDetectToggled()
{
    m_view.setEnabled(Control::PortBox, !m_view.isChecked(Control::AutoDetect));
}

void UpdateWindowLogic::onWindowClosing() { m_quit = true; }

void UpdateWindowLogic::lockControls()
{
    for (Control c : {Control::UpdateButton, Control::VersionButton, Control::BrowseButton, Control::ImagePath,
                      Control::EnforceDatabase})
        m_view.setEnabled(c, false);
}

void UpdateWindowLogic::unlockControls()
{
    if (!m_view.text(Control::ImagePath).empty())
        m_view.setEnabled(Control::UpdateButton, true);
    for (Control c : {Control::VersionButton, Control::BrowseButton, Control::ImagePath, Control::EnforceDatabase})
        m_view.setEnabled(c, true);
}

void UpdateWindowLogic::showStatus(const Status& status)
{
    if (status.kind == StatusKind::Progress) {
        // No total known: no percentage, the line keeps what it shows.
        const std::string text = statusText(status, UserLocale::decimalSeparator());
        if (!text.empty()) {
            m_view.setPrompt(text);
            m_view.showProgress(status);
        }
        return;
    }
    m_view.setPrompt(statusText(status, UserLocale::decimalSeparator()));
    if (status.kind == StatusKind::Cleared)
        m_view.setPromptColour(PromptColour::ButtonFace);
    else if (status.kind == StatusKind::Done)
        m_view.setPromptColour(PromptColour::Lime);
}

// After a HC answered, the window stays with that port: auto-detect off, the port box
// showing it and locked, until the user changes either.
void UpdateWindowLogic::showLinked(const std::string& portName)
{
    m_view.setText(Control::PortBox, portName);
    m_view.setChecked(Control::AutoDetect, false);
    onAutoDetectToggled();
    m_view.setEnabled(Control::PortBox, false);
}

// After a search that found no HC the port box goes back to the first port: "COM1" on
// the desktop, the first of a front end's own ports (the browser's granted ones, where
// no COM name means anything), or nothing when it has none.
void UpdateWindowLogic::showLinkFailed()
{
    if (!m_view.isChecked(Control::AutoDetect))
        return;
    const std::optional<std::vector<std::string>> offered = m_view.offeredPorts();
    if (!offered)
        m_view.setText(Control::PortBox, "COM1");
    else
        m_view.setText(Control::PortBox, offered->empty() ? std::string() : offered->front());
}

void UpdateWindowLogic::showUpdateBegins(bool databaseForced)
{
    if (databaseForced)
        m_view.setChecked(Control::EnforceDatabase, true); // stays checked afterwards
    lockControls();
    m_controlsLocked = true;
}

void UpdateWindowLogic::showError(const ErrorReport& error)
{
    if (error.redWhileShown)
        m_view.setPromptColour(PromptColour::Red);
    // The message stays as it is; what the loader knows of the cause goes below it.
    const std::string message = errorText(error), cause = failureCause(error);
    m_view.showError(cause.empty() ? message : message + "\n\n" + cause);
}

} // namespace quorvel
