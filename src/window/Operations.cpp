// The two operations: each takes its options from the controls, runs on a worker
// thread, and ends on the window's thread once all it reported has been shown.
#include "window/UpdateWindowLogic.h"

#include <exception>

namespace quorvel {

UpdateRequest UpdateWindowLogic::requestFromControls()
{
    UpdateRequest request;
    request.imagePath = m_view.text(Control::ImagePath);
    request.autoDetectPort = m_view.isChecked(Control::AutoDetect);
    request.portText = m_view.text(Control::PortBox);
    request.enforceDatabase = m_view.isChecked(Control::EnforceDatabase);
    // A file cut short (or no firmware file at all) is refused before any port is
    // opened: nothing goes to the HC, and the port box keeps its choice.
    request.checkImageFirst = true;
    request.quit = &m_quit;
    request.unfinished = m_runtime.unfinished;
    request.offeredPorts = m_view.offeredPorts();
    return request;
}

void UpdateWindowLogic::onUpdateClicked()
{
    // One operation at a time: a second click must not share the port. The action
    // controls stay enabled while the link runs, so the click can come.
    if (m_busy)
        return;
    start([](Updater& updater, const UpdateRequest& request) { return updater.update(request); }, true);
}

void UpdateWindowLogic::onVersionClicked()
{
    if (m_busy)
        return;
    lockControls();
    m_controlsLocked = true;
    start([](Updater& updater, const UpdateRequest& request) { return updater.reportVersion(request); }, false);
}

void UpdateWindowLogic::start(std::function<UpdateResult(Updater&, const UpdateRequest&)> operation, bool updating)
{
    m_busy = true;
    m_outcome = Outcome::None;
    if (!m_runtime.workerThread) {
        run(operation, requestFromControls(), updating);
        return;
    }
    if (m_worker.joinable()) // the last operation's thread has ended (Ended), but was not joined
        m_worker.join();
    m_worker = std::thread([this, operation = std::move(operation), request = requestFromControls(), updating] {
        run(operation, request, updating);
    });
}

void UpdateWindowLogic::run(const std::function<UpdateResult(Updater&, const UpdateRequest&)>& operation,
                            const UpdateRequest& request, bool updating)
{
    Outcome outcome = Outcome::None;
    try {
        outcome = operation(m_updater, request).outcome;
    } catch (const std::exception& error) {
        // What the updater lets through ends the operation; the user sees it as
        // any other error of the program.
        ErrorReport failed(ErrorKind::ProgramError);
        failed.programError = error.what();
        m_observer.errorOccurred(failed);
        outcome = Outcome::HCFailed;
    }
    m_observer.post([this, outcome, updating] { ended(outcome, updating); });
}

void UpdateWindowLogic::ended(Outcome outcome, bool updating)
{
    // The worker posts this as its last act: it has ended or is about to.
    if (m_worker.joinable())
        m_worker.join();
    // An update that failed after the link may have left the database half written,
    // its version stamp already new: the retry must rewrite it.
    if (updating && outcome == Outcome::HCFailed)
        m_view.setChecked(Control::EnforceDatabase, true);
    if (m_controlsLocked)
        unlockControls();
    m_controlsLocked = false;
    m_outcome = outcome;
    m_busy = false;
    m_view.operationEnded();
}

} // namespace quorvel
