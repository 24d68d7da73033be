// TfUpdate: the main window's behaviour without its toolkit. It keeps the
// controls consistent (the enable rules), runs the two operations on a worker thread
// and shows what they report through the window's TUpdateView. Handlers are called on
// the window's thread, for the user's own edits and clicks.
#pragma once
#include "IntentQueue.h"
#include "StateFolderRecord.h"
#include "UpdateView.h"
#include "Updater.h"
#include "WindowObserver.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>

class TCOMPort;

class TfUpdate {
public:
    TfUpdate(TUpdateView& view, TCOMPort& port);
    // Gives up a running operation at its next acknowledgement and waits for it.
    ~TfUpdate();
    TfUpdate(const TfUpdate&) = delete;
    TfUpdate& operator=(const TfUpdate&) = delete;

    // ---- Handlers of the window's events ----------------------------------------
    void ePGMFileNameChange();
    void btSelectPGMFileClick();
    void cbAutoSelectCOMPortClick();
    // The firmware update and the version report. Each starts its operation and
    // returns; a click while one runs is ignored.
    void btPGMLoadClick();
    void btVersionClick();
    // The window is closing: a running update gives up at its next acknowledgement.
    // The window may go at once when no operation runs, else at OperationEnded.
    void FormClose();

    void DisableAllComponent();
    void EnableAllComponent();

    // Called by the window's thread when the view was woken (WakeWindowThread).
    void ShowIntents() { FIntents.RunPending(); }

    bool Busy() const { return FBusy; }
    bool Quit() const { return FQuit.load(); }
    // How the last operation ended.
    TOutcome LastOutcome() const { return FOutcome; }

private:
    friend class TWindowObserver; // shows the intents, on the window's thread

    TUpdateRequest RequestFromControls();
    void Start(std::function<TUpdateResult(TUpdater&, const TUpdateRequest&)> operation, bool updating);
    void Ended(TOutcome outcome, bool updating);

    // What the intents do to the window (window's thread).
    void ShowStatus(const TStatus& status);
    void ShowLinked(const std::string& portName);
    void ShowLinkFailed();
    void ShowUpdateBegins(bool databaseForced);
    void ShowError(const TErrorReport& error);

    TUpdateView& FView;
    TIntentQueue FIntents;
    TWindowObserver FObserver;
    TUpdater FUpdater;
    // Updates that began writing and did not finish, remembered in the user's state
    // folder as the command-line tool does: the next update rewrites the database.
    TStateFolderRecord FUnfinished;
    std::thread FWorker;
    std::atomic<bool> FQuit{false}; // set when the window closes, never cleared
    bool FBusy = false;
    bool FControlsLocked = false; // DisableAllComponent ran for this operation
    TOutcome FOutcome = TOutcome::None;
    std::string FDialogFileName;  // the open dialog's last choice
};
