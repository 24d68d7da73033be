/*
 * Records each report before counting it, so the state is already up to date when the count
 * reaches closeAfter and raises the cancel flag.
 */
#include "FuzzObserver.h"

using namespace quorvel;

void FuzzObserver::reported()
{
    // Counting starts at 1, so a closeAfter of 0 never matches.
    if (++m_reports == closeAfter)
        cancel = true;
}

void FuzzObserver::statusChanged(const Status& status)
{
    lastStatus = status.kind;
    completeShown = completeShown || status.kind == StatusKind::Done;
    reported();
}

void FuzzObserver::slowAdapterNoticeChanged(bool visible)
{
    noticeVisible = visible;
    reported();
}

void FuzzObserver::linked(const std::string& portName, const HCIdentity&)
{
    linkedPorts.push_back(portName);
    reported();
}

void FuzzObserver::updateBegins(const UpdatePlan& plan)
{
    begun = plan;
    reported();
}

void FuzzObserver::errorOccurred(const ErrorReport& error)
{
    errors.push_back(error);
    reported();
}
