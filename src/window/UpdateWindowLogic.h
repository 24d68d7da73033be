// UpdateWindowLogic: the main window's behaviour without its toolkit. It keeps the
// controls consistent (the enable rules), runs the two operations on a worker thread
// and shows what they report through the window's UpdateView. Handlers are called on
// the window's thread, for the user's own edits and clicks.
#pragma once
#include "window/IntentQueue.h"
#include "update/StateFolderRecord.h"
#include "window/UpdateView.h"
#include "update/Updater.h"
#include "window/WindowObserver.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace quorvel {

class SerialPort;
class UnfinishedUpdates;

// How a window runs its operations and where it remembers unfinished updates.
struct WindowRuntime {
    // True (the desktop windows): an operation runs on a worker thread while the
    // window's thread goes on with its events. False (the web page, which has one
    // thread): it runs inside the handler that started it, and every wait of the
    // link hands the thread back to the browser, so the page still repaints and
    // takes clicks; the intents are then shown as they come (wakeWindowThread).
    bool workerThread = true;
    // The record of unfinished updates; null: the user's state folder, as the
    // command-line tool keeps it. Must outlive the logic.
    UnfinishedUpdates* unfinished = nullptr;
};

class UpdateWindowLogic {
public:
    UpdateWindowLogic(UpdateView& view, SerialPort& port, WindowRuntime runtime = {});
    // Gives up a running operation at its next acknowledgement and waits for it.
    ~UpdateWindowLogic();
    UpdateWindowLogic(const UpdateWindowLogic&) = delete;
    UpdateWindowLogic& operator=(const UpdateWindowLogic&) = delete;

    // ---- Handlers of the window's events ----------------------------------------
    void onImagePathEdited();
    void onChooseImageClicked();
    // An image was chosen, in Browse's dialog or outside the window: Firmware File
    // shows it, Update follows, and the next dialog starts from it.
    void onImageChosen(const std::string& path);
    // The window was started with these arguments (UTF-8, the program's name left
    // out). One that is not an option is an image to open, as a file manager's
    // "Open with" gives it, and is taken as Browse would take it; none leaves the
    // window as it always opens. Anything else (several, or an option) opens nothing:
    // the status line says how the window is started instead.
    void onStarted(const std::vector<std::string>& arguments);
    void onAutoDetectToggled();
    // The firmware update and the version report. Each starts its operation and
    // returns; a click while one runs is ignored.
    void onUpdateClicked();
    void onVersionClicked();
    // The window is closing: a running update gives up at its next acknowledgement.
    // The window may go at once when no operation runs, else at operationEnded.
    void onWindowClosing();

    void lockControls();
    void unlockControls();

    // Called by the window's thread when the view was woken (wakeWindowThread).
    void showIntents() { m_intents.runPending(); }

    bool busy() const { return m_busy; }
    bool quit() const { return m_quit.load(); }
    // How the last operation ended.
    Outcome lastOutcome() const { return m_outcome; }

private:
    friend class WindowObserver; // shows the intents, on the window's thread

    UpdateRequest requestFromControls();
    void start(std::function<UpdateResult(Updater&, const UpdateRequest&)> operation, bool updating);
    // Runs the operation to its end and hands its end to the window's thread.
    void run(const std::function<UpdateResult(Updater&, const UpdateRequest&)>& operation, const UpdateRequest& request,
             bool updating);
    void ended(Outcome outcome, bool updating);

    // What the intents do to the window (window's thread).
    void showStatus(const Status& status);
    void showLinked(const std::string& portName);
    void showLinkFailed();
    void showUpdateBegins(bool databaseForced);
    void showError(const ErrorReport& error);

    UpdateView& m_view;
    IntentQueue m_intents;
    WindowObserver m_observer;
    Updater m_updater;
    // Updates that began writing and did not finish, remembered in the user's state
    // folder as the command-line tool does: the next update rewrites the database.
    StateFolderRecord m_stateFolder;
    WindowRuntime m_runtime;
    std::thread m_worker;
    std::atomic<bool> m_quit{false}; // set when the window closes, never cleared
    bool m_busy = false;
    bool m_controlsLocked = false; // lockControls ran for this operation
    Outcome m_outcome = Outcome::None;
    std::string m_dialogFileName; // the open dialog's last choice
};

} // namespace quorvel
