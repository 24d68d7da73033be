// The window's side of TUpdateView: control states and texts, the status line, and
// the routing of the user's actions to the logic's handlers.
#include "QtUpdateWindow.h"
#include "ClassicLook.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QScreen>

TQtUpdateWindow::TQtUpdateWindow(TCOMPort& port, QWidget* parent) : QWidget(parent), FCore(*this, port)
{
    CreateControls();
    ConnectControls();
}

TQtUpdateWindow::~TQtUpdateWindow() = default;

void TQtUpdateWindow::ConnectControls()
{
    // Only what the user does reaches the logic. Changes made from code (the link
    // step filling in the port, the update checking cbUpdateDB) go through setters
    // that these signals do not report, and the logic runs its own handlers for them.
    connect(ePGMFileName, &QLineEdit::textEdited, this, [this] { RunHandler(&TfUpdate::ePGMFileNameChange); });
    connect(cbAutoSelectCOMPort, &QCheckBox::clicked, this,
            [this] { RunHandler(&TfUpdate::cbAutoSelectCOMPortClick); });
    connect(btSelectPGMFile, &QPushButton::clicked, this,
            [this] { RunHandler(&TfUpdate::btSelectPGMFileClick); });
    connect(btPGMLoad, &QPushButton::clicked, this, [this] { RunHandler(&TfUpdate::btPGMLoadClick); });
    connect(btVersion, &QPushButton::clicked, this, [this] { RunHandler(&TfUpdate::btVersionClick); });
}

void TQtUpdateWindow::RunHandler(void (TfUpdate::*handler)())
{
    // Browse runs its modal dialog inside the handler, and the window can be closed
    // meanwhile: the program ends only once the handler has returned.
    ++FHandlerDepth;
    (FCore.*handler)();
    --FHandlerDepth;
    FinishIfIdle();
}

void TQtUpdateWindow::WakeWindowThread()
{
    // From the worker: a queued call, run by the window's event loop. It is dropped
    // if the window is gone by then.
    QMetaObject::invokeMethod(this, [this] { FCore.ShowIntents(); }, Qt::QueuedConnection);
}

void TQtUpdateWindow::OperationEnded()
{
    emit OperationDone();
    FinishIfIdle();
}

void TQtUpdateWindow::closeEvent(QCloseEvent* event)
{
    // The close is accepted at once and the window goes away, but a running update
    // keeps going until its next acknowledgement sees the flag, and reports that.
    FCore.FormClose();
    FClosed = true;
    event->accept();
    FinishIfIdle();
}

void TQtUpdateWindow::FinishIfIdle()
{
    if (FClosed && FHandlerDepth == 0 && !FCore.Busy() && !FFinished) {
        FFinished = true;
        emit Finished();
    }
}

void TQtUpdateWindow::CentreOnScreen()
{
    const QScreen* where = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!where)
        return;
    QRect placed = geometry();
    placed.moveCenter(where->availableGeometry().center());
    move(placed.topLeft());
}

QColor TQtUpdateWindow::PromptColour(TPromptColour colour)
{
    switch (colour) {
    case TPromptColour::Red: return QColor(255, 0, 0);
    case TPromptColour::Lime: return QColor(0, 255, 0);
    case TPromptColour::ButtonFace: break;
    }
    return QApplication::palette().color(QPalette::Button);
}

void TQtUpdateWindow::SetPrompt(const std::string& text)
{
    const QString shown = QString::fromStdString(text);
    // A percentage comes ten times a second; the same text is not fitted and
    // painted again.
    if (shown == lbPrompt->text())
        return;
    // Fitting measures the text with the font, which costs more than the rest of
    // showing it. A text that would fit were every character the font's widest
    // (every percentage) needs no measuring.
    if (FPromptWidestChar == 0)
        FPromptWidestChar = QFontMetrics(lbPrompt->font()).maxWidth();
    const bool fits = FPromptWidestChar > 0 && shown.size() * FPromptWidestChar <= lbPrompt->width();
    if (!fits || FPromptFitted) {
        const QFont font = ClassicLook::DialogFont(FormLayout::FontPixelHeight(FormLayout::TFont::Prompt));
        lbPrompt->setFont(fits ? font : ClassicLook::FittedFont(font, shown, lbPrompt->width()));
        FPromptFitted = !fits;
    }
    lbPrompt->setText(shown);
}

void TQtUpdateWindow::SetPromptColour(TPromptColour colour)
{
    QPalette p = lbPrompt->palette();
    p.setColor(QPalette::Window, PromptColour(colour));
    lbPrompt->setPalette(p);
}

void TQtUpdateWindow::SetPoorPortVisible(bool visible) { lbPoorPort->setVisible(visible); }

bool TQtUpdateWindow::IsChecked(TControl box) const
{
    const auto* check = qobject_cast<const QCheckBox*>(Widget(box));
    return check && check->isChecked();
}

void TQtUpdateWindow::SetChecked(TControl box, bool checked)
{
    if (auto* check = qobject_cast<QCheckBox*>(Widget(box)))
        check->setChecked(checked); // reports toggled, not clicked: no handler runs
}

std::string TQtUpdateWindow::Text(TControl control) const
{
    if (control == TControl::ePGMFileName)
        return ePGMFileName->text().toStdString();
    if (control == TControl::cbPort)
        return cbPort->currentText().toStdString();
    if (const auto* button = qobject_cast<const QAbstractButton*>(Widget(control)))
        return button->text().toStdString();
    if (const auto* label = qobject_cast<const QLabel*>(Widget(control)))
        return label->text().toStdString();
    return {};
}

void TQtUpdateWindow::SetText(TControl control, const std::string& text)
{
    const QString value = QString::fromStdString(text);
    if (control == TControl::ePGMFileName)
        ePGMFileName->setText(value); // not textEdited: no handler runs
    else if (control == TControl::cbPort)
        cbPort->setEditText(value);
    else if (auto* button = qobject_cast<QAbstractButton*>(Widget(control)))
        button->setText(value);
}

void TQtUpdateWindow::SetEnabled(TControl control, bool enabled) { Widget(control)->setEnabled(enabled); }
