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
    request.unfinished = &FUnfinished;
    return request;
}

void TfUpdate::btPGMLoadClick()
{
    // One operation at a time: a second click must not share the port. The action
    // controls stay enabled while the link runs, so the click can come.
    if (FBusy)
        return;
    Start([](TUpdater& updater, const TUpdateRequest& request) { return updater.Update(request); }, true);
}

void TfUpdate::btVersionClick()
{
    if (FBusy)
        return;
    DisableAllComponent();
    FControlsLocked = true;
    Start([](TUpdater& updater, const TUpdateRequest& request) { return updater.ReportVersion(request); }, false);
}

void TfUpdate::Start(std::function<TUpdateResult(TUpdater&, const TUpdateRequest&)> operation, bool updating)
{
    FBusy = true;
    FOutcome = TOutcome::None;
    if (FWorker.joinable()) // the last operation's thread has ended (Ended), but was not joined
        FWorker.join();
    FWorker = std::thread([this, operation = std::move(operation), request = RequestFromControls(), updating] {
        TOutcome outcome = TOutcome::None;
        try {
            outcome = operation(FUpdater, request).outcome;
        } catch (const std::exception& error) {
            // What the updater lets through ends the operation; the user sees it as
            // any other error of the program.
            FObserver.Error({error.what(), false, {}});
            outcome = TOutcome::HCFailed;
        }
        FObserver.Post([this, outcome, updating] { Ended(outcome, updating); });
    });
}

void TfUpdate::Ended(TOutcome outcome, bool updating)
{
    // The worker posts this as its last act: it has ended or is about to.
    if (FWorker.joinable())
        FWorker.join();
    // An update that failed after the link may have left the database half written,
    // its version stamp already new: the retry must rewrite it.
    if (updating && outcome == TOutcome::HCFailed)
        FView.SetChecked(TControl::cbUpdateDB, true);
    if (FControlsLocked)
        EnableAllComponent();
    FControlsLocked = false;
    FOutcome = outcome;
    FBusy = false;
    FView.OperationEnded();
}
