#include "FuzzObserver.h"

void FuzzObserver::Reported()
{
    if (++FReports == closeAfter)
        cancel = true;
}

void FuzzObserver::Status(const TStatus& status)
{
    lastStatus = status.kind;
    completeShown = completeShown || status.kind == TStatusKind::Done;
    Reported();
}

void FuzzObserver::SlowAdapterNotice(bool visible)
{
    noticeVisible = visible;
    Reported();
}

void FuzzObserver::Linked(const std::string& portName, const THCIdentity&)
{
    linkedPorts.push_back(portName);
    Reported();
}

void FuzzObserver::UpdateBegins(const TUpdatePlan& plan)
{
    begun = plan;
    Reported();
}

void FuzzObserver::Error(const TErrorReport& error)
{
    errors.push_back(error);
    Reported();
}
