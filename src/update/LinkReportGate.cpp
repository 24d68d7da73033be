/*
 * Passes a link's reports on to another observer, dropping progress while quiet and keeping a link
 * failure back until releaseFailure delivers it.
 */
#include "update/LinkReportGate.h"

namespace quorvel {

void LinkReportGate::setMode(Mode mode)
{
    // A new hold forgets what an earlier one kept; other modes leave it, so releaseFailure can
    // still deliver it.
    if (mode == Mode::FailureHeld)
        m_failureHeld = m_errorHeld = false;
    m_mode = mode;
}

// Sends the failure before its error, whichever came first; repeating the call sends nothing more.
void LinkReportGate::releaseFailure()
{
    if (m_failureHeld)
        m_to.linkFailed(m_autoDetected);
    if (m_errorHeld)
        m_to.errorOccurred(m_error);
    m_failureHeld = m_errorHeld = false;
}

void LinkReportGate::statusChanged(const Status& status)
{
    if (!quiet())
        m_to.statusChanged(status);
}

void LinkReportGate::slowAdapterNoticeChanged(bool visible)
{
    if (!quiet())
        m_to.slowAdapterNoticeChanged(visible);
}

void LinkReportGate::portTried(const std::string& portName)
{
    if (!quiet())
        m_to.portTried(portName);
}

void LinkReportGate::linkFailed(bool autoDetected)
{
    if (!holding()) {
        m_to.linkFailed(autoDetected);
        return;
    }
    m_failureHeld = true;
    m_autoDetected = autoDetected;
}

void LinkReportGate::errorOccurred(const ErrorReport& error)
{
    // Only the link's own failure is held: nothing else is reported while it runs.
    if (!holding() || error.kind != ErrorKind::NoHC) {
        m_to.errorOccurred(error);
        return;
    }
    // There is one slot: a second NoHC error before the release replaces the first.
    m_errorHeld = true;
    m_error = error;
}

} // namespace quorvel
