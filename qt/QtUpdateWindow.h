// The loader's one window on Qt Widgets: the controls of the stored layout, shown as
// the window logic (TfUpdate) tells them through TUpdateView. The window owns
// the logic and forwards only the user's own edits and clicks to its handlers. The
// operations run on the logic's worker thread; their intents reach this window by
// queued invocation, so the window never waits and never pumps events itself.
#pragma once
#include "f_Update.h"
#include "UpdateView.h"

#include <QWidget>

#include <array>
#include <functional>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TCOMPort;

class TQtUpdateWindow : public QWidget, public TUpdateView {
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

    // The widget of a control of the layout.
    QWidget* Widget(TControl control) const { return FControls[static_cast<size_t>(control)]; }
    // The colour the status line shows for a state.
    static QColor PromptColour(TPromptColour colour);

    // ---- TUpdateView ------------------------------------------------------------
    void SetPrompt(const std::string& text) override;
    void SetPromptColour(TPromptColour colour) override;
    void SetPoorPortVisible(bool visible) override;
    bool IsChecked(TControl box) const override;
    void SetChecked(TControl box, bool checked) override;
    std::string Text(TControl control) const override;
    void SetText(TControl control, const std::string& text) override;
    void SetEnabled(TControl control, bool enabled) override;
    void ShowError(const std::string& message) override;
    bool RunOpenDialog(std::string& fileName) override;
    void WakeWindowThread() override;
    void OperationEnded() override;

    // ---- The controls, in the order the window declares them -------------------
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
    // An operation has ended and all it reported is shown.
    void OperationDone();
    // The window has been closed and no operation runs any longer: the program may
    // end now.
    void Finished();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateControls(); // QtWindowControls.cpp
    void SetTabOrder();    // QtWindowControls.cpp
    void ConnectControls();
    void RunHandler(void (TfUpdate::*handler)());
    void FinishIfIdle();

    std::array<QWidget*, FormLayout::ControlCount> FControls{};
    TOpenDialogHook FOpenDialogHook;
    TErrorHook FErrorHook;
    int FHandlerDepth = 0;
    bool FClosed = false;
    bool FFinished = false;
    qsizetype FPromptWidestChar = 0; // of the status line's font, once measured
    bool FPromptFitted = false;      // the status line's font is narrowed for its text
    // Last: made after the controls, and gone (its worker joined) before them.
    TfUpdate FCore;
};
