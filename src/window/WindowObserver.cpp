/*
 * Turns the updater's calls into tasks for the window's thread. Each task holds copies of its
 * arguments, because it may run after the call has returned. Progress waits in a single slot where
 * a newer figure replaces the older; everything else goes through post, which empties that slot
 * first.
 */
#include "window/WindowObserver.h"
#include "window/UpdateWindowLogic.h"
#include "plan/UpdatePlan.h"

namespace quorvel {

void WindowObserver::flush()
{
    if (!m_heldProgress)
        return;
    Status progress = std::move(*m_heldProgress);
    m_heldProgress.reset();
    // Counted from the push, so a figure sent early by post also restarts the interval.
    m_progressPosted = std::chrono::steady_clock::now();
    m_intents.push([form = &m_form, progress] { form->showStatus(progress); });
}

void WindowObserver::post(IntentQueue::Task task)
{
    flush();
    m_intents.push(std::move(task));
}

void WindowObserver::statusChanged(const Status& status)
{
    if (status.kind == StatusKind::Progress) {
        m_heldProgress = status;
        // With one sent at 0 ms, figures at 40 and 80 ms only replace each other; one at 100 ms
        // goes over at once.
        if (std::chrono::steady_clock::now() - m_progressPosted >= ProgressInterval)
            flush();
        return;
    }
    post([form = &m_form, status] { form->showStatus(status); });
}

void WindowObserver::slowAdapterNoticeChanged(bool visible)
{
    post([form = &m_form, visible] { form->m_view.setPoorPortVisible(visible); });
}

void WindowObserver::portTried(const std::string& portName)
{
    post([form = &m_form, portName] { form->m_view.setText(Control::PortBox, portName); });
}

void WindowObserver::linked(const std::string& portName, const HCIdentity& identity)
{
    // Kept for updateBegins, whose plan names neither port nor HC.
    m_linkedPort = portName;
    m_identity = identity;
    post([form = &m_form, portName] { form->showLinked(portName); });
}

void WindowObserver::linkFailed(bool)
{
    // Whether the port box goes back to its first port depends on the auto-detect box as it
    // is now: the user may have changed it while the scan ran.
    post([form = &m_form] { form->showLinkFailed(); });
}

void WindowObserver::updateBegins(const UpdatePlan& plan)
{
    // Port and identity are copied here, on the worker's thread, so the task does not read members
    // a later link may change.
    post([form = &m_form, port = m_linkedPort, identity = m_identity, plan] {
        form->m_view.showPlan(port, identity, plan);
        form->showUpdateBegins(plan.databaseForced);
    });
}

void WindowObserver::errorOccurred(const ErrorReport& error)
{
    post([form = &m_form, error] { form->showError(error); });
}

} // namespace quorvel
