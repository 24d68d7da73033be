// The two operations: each takes its options from the controls, runs on a worker
// thread, and ends on the window's thread once all it reported has been shown.
#include "f_Update.h"

#include <exception>

TUpdateRequest TfUpdate::RequestFromControls()
{
    TUpdateRequest request;
    request.imagePath = FView.Text(TControl::ePGMFileName);
    request.autoDetectPort = FView.IsChecked(TControl::cbAutoSelectCOMPort);
    request.portText = FView.Text(TControl::cbPort);
    request.enforceDatabase = FView.IsChecked(TControl::cbUpdateDB);
    request.quit = &FQuit;
    return request;
}

void TfUpdate::btPGMLoadClick()
{
    // One operation at a time: a second click must not share the port. The action
    // controls stay enabled while the link runs, so the click can come.
    if (FBusy)
        return;
    Start([](TUpdater& updater, const TUpdateRequest& request) { return updater.Update(request); });
}

void TfUpdate::btVersionClick()
{
    if (FBusy)
        return;
    DisableAllComponent();
    FControlsLocked = true;
    Start([](TUpdater& updater, const TUpdateRequest& request) { return updater.ReportVersion(request); });
}

void TfUpdate::Start(std::function<TUpdateResult(TUpdater&, const TUpdateRequest&)> operation)
{
    FBusy = true;
    FOutcome = TOutcome::None;
    if (FWorker.joinable()) // the last operation's thread has ended (Ended), but was not joined
        FWorker.join();
    FWorker = std::thread([this, operation = std::move(operation), request = RequestFromControls()] {
        TOutcome outcome = TOutcome::None;
        try {
            outcome = operation(FUpdater, request).outcome;
        } catch (const std::exception& error) {
            // What the updater lets through ends the operation; the user sees it as
            // any other error of the program.
            FObserver.Error({error.what(), false, {}});
            outcome = TOutcome::HCFailed;
        }
        FObserver.Post([this, outcome] { Ended(outcome); });
    });
}

void TfUpdate::Ended(TOutcome outcome)
{
    // The worker posts this as its last act: it has ended or is about to.
    if (FWorker.joinable())
        FWorker.join();
    if (FControlsLocked)
        EnableAllComponent();
    FControlsLocked = false;
    FOutcome = outcome;
    FBusy = false;
    FView.OperationEnded();
}
