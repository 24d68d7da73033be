// The loader's one window on Qt Widgets: the controls of the stored layout, shown as
// the window logic (UpdateWindowLogic) tells them through UpdateView. The window owns
// the logic and forwards only the user's own edits and clicks to its handlers. The
// operations run on the logic's worker thread; their intents reach this window by
// queued invocation, so the window never waits and never pumps events itself.
#pragma once
#include "window/UpdateWindowLogic.h"
#include "window/UpdateView.h"

#include <QStringList>
#include <QWidget>

#include <array>
#include <functional>
#include <string>

namespace quorvel {
class SerialPort;
}

class QtUpdateWindow : public QWidget, public quorvel::UpdateView {
    Q_OBJECT
public:
    explicit QtUpdateWindow(quorvel::SerialPort& port, QWidget* parent = nullptr);
    ~QtUpdateWindow() override;

    quorvel::UpdateWindowLogic& core() { return m_core; }

    // Stand-ins for the two modal dialogs, so that tests run without blocking. An
    // empty hook restores the real dialog.
    using OpenDialogHook = std::function<bool(std::string& fileName)>;
    using ErrorHook = std::function<void(const std::string& message)>;
    void setOpenDialogHook(OpenDialogHook hook) { m_openDialogHook = std::move(hook); }
    void setErrorHook(ErrorHook hook) { m_errorHook = std::move(hook); }

    // Places the window in the middle of its screen's work area.
    void centreOnScreen();

    // The program's arguments after Qt took its own and the program's name: one image
    // path (the desktop's "Open with", Exec=quorvel-loader %f) fills Firmware File as
    // Browse would (UpdateWindowLogic::onStarted).
    void openArguments(const QStringList& arguments);

    // The colour the status line shows for a state.
    static QColor promptColour(quorvel::PromptColour colour);

    // ---- UpdateView ------------------------------------------------------------
    void setPrompt(const std::string& text) override;
    void setPromptColour(quorvel::PromptColour colour) override;
    void setPoorPortVisible(bool visible) override;
    bool isChecked(quorvel::Control box) const override;
    void setChecked(quorvel::Control box, bool checked) override;
    std::string text(quorvel::Control control) const override;
    void setText(quorvel::Control control, const std::string& text) override;
    void setEnabled(quorvel::Control control, bool enabled) override;
    void showError(const std::string& message) override;
    bool runOpenDialog(std::string& fileName) override;
    void wakeWindowThread() override;
    void operationEnded() override;

signals:
    // An operation has ended and all it reported is shown.
    void operationDone();
    // The window has been closed and no operation runs any longer: the program may
    // end now.
    void finished();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // The widget of a control of the layout, as a QWidget or as its own class.
    // Nothing outside the window holds its widgets: a test or tool finds one, as
    // accessibility tools do, by its object name (WindowLayout::ControlLayout::name).
    QWidget* widget(quorvel::Control control) const { return m_controls[static_cast<size_t>(control)]; }
    template <class Widget>
    Widget* widgetAs(quorvel::Control control) const
    {
        return qobject_cast<Widget*>(widget(control));
    }

    void createControls(); // QtWindowControls.cpp
    void orderTabs();      // QtWindowControls.cpp
    void connectControls();
    void runHandler(void (quorvel::UpdateWindowLogic::*handler)());
    void finishIfIdle();

    std::array<QWidget*, quorvel::WindowLayout::ControlCount> m_controls{};
    OpenDialogHook m_openDialogHook;
    ErrorHook m_errorHook;
    int m_handlerDepth = 0;
    bool m_closed = false;
    bool m_finished = false;
    qsizetype m_promptWidestChar = 0; // of the status line's font, once measured
    bool m_promptFitted = false;      // the status line's font is narrowed for its text
    // Last: made after the controls, and gone (its worker joined) before them.
    quorvel::UpdateWindowLogic m_core;
};
