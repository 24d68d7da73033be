#include "WindowObserver.h"
#include "f_Update.h"
#include "UpdatePlan.h"

void TWindowObserver::Flush()
{
    if (!FHeldProgress)
        return;
    TStatus progress = std::move(*FHeldProgress);
    FHeldProgress.reset();
    FProgressPosted = std::chrono::steady_clock::now();
    FIntents.Push([form = &FForm, progress] { form->ShowStatus(progress); });
}

void TWindowObserver::Post(TIntentQueue::TTask task)
{
    Flush();
    FIntents.Push(std::move(task));
}

void TWindowObserver::Status(const TStatus& status)
{
    if (status.kind == TStatusKind::Progress) {
        FHeldProgress = status;
        if (std::chrono::steady_clock::now() - FProgressPosted >= ProgressInterval)
            Flush();
        return;
    }
    Post([form = &FForm, status] { form->ShowStatus(status); });
}

void TWindowObserver::SlowAdapterNotice(bool visible)
{
    Post([form = &FForm, visible] { form->FView.SetPoorPortVisible(visible); });
}

void TWindowObserver::PortTried(const std::string& portName)
{
    Post([form = &FForm, portName] { form->FView.SetText(TControl::cbPort, portName); });
}

void TWindowObserver::Linked(const std::string& portName, const THCIdentity&)
{
    Post([form = &FForm, portName] { form->ShowLinked(portName); });
}

void TWindowObserver::LinkFailed(bool)
{
    // Whether the port box goes back to "COM1" depends on the auto-detect box as it
    // is now: the user may have changed it while the scan ran.
    Post([form = &FForm] { form->ShowLinkFailed(); });
}

void TWindowObserver::UpdateBegins(const TUpdatePlan& plan)
{
    Post([form = &FForm, forced = plan.databaseForced] { form->ShowUpdateBegins(forced); });
}

void TWindowObserver::Error(const TErrorReport& error)
{
    Post([form = &FForm, error] { form->ShowError(error); });
}
