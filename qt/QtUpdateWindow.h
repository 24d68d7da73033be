// The loader's one window on Qt Widgets: the controls of fUpdate at their fixed
// places, and the TUpdateWindow the core talks to. The window owns the core (TfUpdate)
// and forwards only the user's own edits and clicks to its handlers.
#pragma once
#include "UpdateWindow.h"
#include "f_Update.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TCOMPort;

class TQtUpdateWindow : public QWidget, public TUpdateWindow {
    Q_OBJECT
public:
    explicit TQtUpdateWindow(TCOMPort& port, QWidget* parent = nullptr);
    ~TQtUpdateWindow() override;

    TfUpdate& Core() { return FCore; }

    // Stand-ins for the two modal dialogs, so that tests run without blocking. An
    // empty hook restores the real dialog.
    using TOpenDialogHook = std::function<bool(std::string& fileName)>;
    using TErrorHook = std::function<void(const std::string& message)>;
    void SetOpenDialogHook(TOpenDialogHook hook) { FOpenDialogHook = std::move(hook); }
    void SetErrorHook(TErrorHook hook) { FErrorHook = std::move(hook); }

    // Places the window in the middle of its screen's work area.
    void CentreOnScreen();

    // The widget behind a control name of the core.
    QWidget* Control(TControl control) const;
    // The colour the status line shows for a state.
    QColor PromptColour(TPromptColour colour) const;

    // ---- TUpdateWindow ----------------------------------------------------------
    void SetPrompt(const std::string& text) override;
    void SetPromptColour(TPromptColour colour) override;
    void SetPoorPortVisible(bool visible) override;
    bool IsChecked(TControl box) const override;
    void SetChecked(TControl box, bool checked) override;
    std::string Text(TControl control) const override;
    void SetText(TControl control, const std::string& text) override;
    bool IsEnabled(TControl control) const override;
    void SetEnabled(TControl control, bool enabled) override;
    void ShowError(const std::string& message) override;
    bool RunOpenDialog(std::string& fileName) override;
    void ProcessMessages() override;
    void WaitForEvents(TCOMPort* port, int milliseconds) override;

    // ---- The controls, in the order the window declares them -------------------
    static constexpr int PromptPixelSize = 16;
    QLabel* lbPrompt = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* ePGMFileName = nullptr;
    QPushButton* btSelectPGMFile = nullptr;
    QPushButton* btPGMLoad = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QPushButton* btVersion = nullptr;
    QCheckBox* cbUpdateDB = nullptr;
    QCheckBox* cbAutoSelectCOMPort = nullptr;
    QLabel* lbCOMPort = nullptr;
    QLabel* lbPoorPort = nullptr;
    QComboBox* cbPort = nullptr;

signals:
    // The window has been closed and no handler is running any longer: the
    // program may end now.
    void Finished();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateControls();  // QtWindowControls.cpp
    void SetTabOrder();     // QtWindowControls.cpp
    void ConnectControls();
    // Runs one of the core's handlers; ends the program afterwards if the window
    // was closed while it (or a handler it let in) was running.
    void RunHandler(void (TfUpdate::*handler)());
    void FinishIfIdle();
    // The common wait without a port: no wait further up the stack. Returns false when
    // it could not sleep (the application is quitting), so the caller sleeps out the
    // rest itself.
    bool SleepOnDispatcher(int milliseconds);
    // The common wait on a port, until `limitNs` after `slept` began: true when input
    // came or the time is up, false when the device hung up.
    bool WatchPortAndWindow(TCOMPort& port, qint64 limitNs, const QElapsedTimer& slept);
    // Sleeps on the port's descriptor alone, at most `nanoseconds` (rounded up to a
    // millisecond): new input, a hang-up, or nothing.
    enum class TPortWatch { Nothing, Input, HungUp };
    TPortWatch WatchPort(TCOMPort& port, qint64 nanoseconds);
    int NestedWait(TCOMPort* port, int milliseconds);
    void ShowPromptText(const QString& shown);
    // A percentage waiting to be shown goes up once ProgressIntervalMs have passed
    // since the last, or at once when `now` (before a colour, an error or the end).
    void ShowPendingProgress(bool now = false);

    TfUpdate FCore;
    TOpenDialogHook FOpenDialogHook;
    TErrorHook FErrorHook;
    int FHandlerDepth = 0;
    bool FClosed = false;
    bool FFinished = false;
    // One timer and one flag for every wait on the dispatcher, made once: setting up an
    // event loop for each short wait cost more than it slept.
    QTimer FWaitTimer;
    bool FWaitOver = false;
    int FWaitDepth = 0;
    static constexpr qint64 PumpIntervalNs = 2'000'000;
    // While a wait watches the port on its own, the window is looked at this often:
    // two hundred times a second, sooner than anyone notices, and cheap.
    static constexpr qint64 WatchPumpIntervalNs = 5'000'000;
    QElapsedTimer FPumped; // since ProcessMessages last handled events
    // Ten looks a second: the eye follows no more, and each costs fitting and painting.
    static constexpr qint64 ProgressIntervalMs = 100;
    QString FPendingProgress;     // a percentage not shown yet
    qsizetype FPromptWidestChar = 0; // of the status line's font, once measured
    QElapsedTimer FProgressShown; // since the last percentage was shown
};
