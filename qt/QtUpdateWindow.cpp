// The window's side of TUpdateWindow: control states and texts, the status line, and
// the routing of the user's actions to the core's handlers.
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
#include <QPushButton>
#include <QScreen>

#include <exception>

TQtUpdateWindow::TQtUpdateWindow(TCOMPort& port, QWidget* parent) : QWidget(parent), FCore(*this, port)
{
    CreateControls();
    ConnectControls();
}

TQtUpdateWindow::~TQtUpdateWindow() = default;

void TQtUpdateWindow::ConnectControls()
{
    // Only what the user does reaches the core. Changes made from code (the link step
    // filling in the port, the update checking cbUpdateDB) go through setters that
    // these signals do not report, and the core runs its own handlers for them.
    connect(ePGMFileName, &QLineEdit::textEdited, this, [this] { RunHandler(&TfUpdate::ePGMFileNameChange); });
    connect(cbAutoSelectCOMPort, &QCheckBox::clicked, this,
            [this] { RunHandler(&TfUpdate::cbAutoSelectCOMPortClick); });
    connect(btSelectPGMFile, &QPushButton::clicked, this, [this] { RunHandler(&TfUpdate::btSelectPGMFileClick); });
    connect(btPGMLoad, &QPushButton::clicked, this, [this] { RunHandler(&TfUpdate::btPGMLoadClick); });
    connect(btVersion, &QPushButton::clicked, this, [this] { RunHandler(&TfUpdate::btVersionClick); });
}

void TQtUpdateWindow::RunHandler(void (TfUpdate::*handler)())
{
    // Handlers pump the event loop while they wait, so a second click can start one
    // inside another: only when the outermost returns may the program end.
    ++FHandlerDepth;
    try {
        (FCore.*handler)();
    } catch (const std::exception& e) {
        // An exception must not cross Qt's event dispatch; show it as the
        // application's standard error box would.
        ShowError(e.what());
    }
    ShowPendingProgress(true);
    --FHandlerDepth;
    FinishIfIdle();
}

void TQtUpdateWindow::closeEvent(QCloseEvent* event)
{
    // The close is accepted at once and the window goes away, but a running update
    // keeps going until its next acknowledgement wait sees Quit.
    FCore.FormClose();
    FClosed = true;
    event->accept();
    FinishIfIdle();
}

void TQtUpdateWindow::FinishIfIdle()
{
    if (FClosed && FHandlerDepth == 0 && !FFinished) {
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

QWidget* TQtUpdateWindow::Control(TControl control) const
{
    switch (control) {
    case TControl::ePGMFileName: return ePGMFileName;
    case TControl::btSelectPGMFile: return btSelectPGMFile;
    case TControl::btPGMLoad: return btPGMLoad;
    case TControl::btVersion: return btVersion;
    case TControl::cbUpdateDB: return cbUpdateDB;
    case TControl::cbAutoSelectCOMPort: return cbAutoSelectCOMPort;
    case TControl::cbPort: return cbPort;
    }
    return nullptr;
}

QColor TQtUpdateWindow::PromptColour(TPromptColour colour) const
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
    // A block write moves the percentage every 128 bytes, many times a millisecond
    // over erased chunks, and laying out and painting the label costs more than the
    // line does. A percentage shows at most every ProgressIntervalMs (the waits and
    // the event pump show one that has waited long enough); any other text at once.
    const QString shown = QString::fromStdString(text);
    if (!text.empty() && text.back() == '%') {
        // Not shown here, between a chunk's status and the next command, but at the
        // next wait or pump, while the line carries that command.
        FPendingProgress = shown;
        return;
    }
    FPendingProgress.clear();
    ShowPromptText(shown);
}

void TQtUpdateWindow::ShowPendingProgress(bool now)
{
    if (FPendingProgress.isEmpty())
        return;
    if (!now && FProgressShown.isValid() && FProgressShown.elapsed() < ProgressIntervalMs)
        return;
    ShowPromptText(FPendingProgress);
    FPendingProgress.clear();
    FProgressShown.start();
}

void TQtUpdateWindow::ShowPromptText(const QString& shown)
{
    // The core repeats a percentage for every 128-byte step and the waits show it again
    // before they sleep: fitting the font to the text and painting the label anew for
    // the same text was most of the window's work during an update.
    if (shown == lbPrompt->text())
        return;
    // Fitting measures the text, which takes longer than the line takes to bring a
    // header's reply. A text that would fit were every character the font's widest
    // (every percentage) needs no measuring.
    const QFont font = ClassicLook::DialogFont(PromptPixelSize);
    if (FPromptWidestChar == 0)
        FPromptWidestChar = QFontMetrics(font).maxWidth();
    const bool fits = FPromptWidestChar > 0 && shown.size() * FPromptWidestChar <= lbPrompt->width();
    lbPrompt->setFont(fits ? font : ClassicLook::FittedFont(font, shown, lbPrompt->width()));
    lbPrompt->setText(shown);
}

void TQtUpdateWindow::SetPromptColour(TPromptColour colour)
{
    ShowPendingProgress(true); // the colour goes with the latest text
    QPalette p = lbPrompt->palette();
    p.setColor(QPalette::Window, PromptColour(colour));
    lbPrompt->setPalette(p);
}

void TQtUpdateWindow::SetPoorPortVisible(bool visible) { lbPoorPort->setVisible(visible); }

bool TQtUpdateWindow::IsChecked(TControl box) const
{
    const auto* check = qobject_cast<const QCheckBox*>(Control(box));
    return check && check->isChecked();
}

void TQtUpdateWindow::SetChecked(TControl box, bool checked)
{
    if (auto* check = qobject_cast<QCheckBox*>(Control(box)))
        check->setChecked(checked); // reports toggled, not clicked: no handler runs
}

std::string TQtUpdateWindow::Text(TControl control) const
{
    switch (control) {
    case TControl::ePGMFileName: return ePGMFileName->text().toStdString();
    case TControl::cbPort: return cbPort->currentText().toStdString();
    default: break;
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(Control(control)))
        return button->text().toStdString();
    return {};
}

void TQtUpdateWindow::SetText(TControl control, const std::string& text)
{
    const QString value = QString::fromStdString(text);
    switch (control) {
    case TControl::ePGMFileName: ePGMFileName->setText(value); break; // not textEdited
    case TControl::cbPort: cbPort->setEditText(value); break;
    default:
        if (auto* button = qobject_cast<QAbstractButton*>(Control(control)))
            button->setText(value);
        break;
    }
}

bool TQtUpdateWindow::IsEnabled(TControl control) const { return Control(control)->isEnabled(); }

void TQtUpdateWindow::SetEnabled(TControl control, bool enabled) { Control(control)->setEnabled(enabled); }
