// The window's side of UpdateView: control states and texts, the status line, and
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

using namespace quorvel;

QtUpdateWindow::QtUpdateWindow(SerialPort& port, QWidget* parent) : QWidget(parent), m_core(*this, port)
{
    createControls();
    connectControls();
}

QtUpdateWindow::~QtUpdateWindow() = default;

void QtUpdateWindow::connectControls()
{
    // Only what the user does reaches the logic. Changes made from code (the link
    // step filling in the port, the update checking "Enforce database update") go
    // through setters that these signals do not report, and the logic runs its own
    // handlers for them.
    connect(widgetAs<QLineEdit>(Control::ImagePath), &QLineEdit::textEdited, this,
            [this] { runHandler(&UpdateWindowLogic::onImagePathEdited); });
    connect(widgetAs<QCheckBox>(Control::AutoDetect), &QCheckBox::clicked, this,
            [this] { runHandler(&UpdateWindowLogic::onAutoDetectToggled); });
    connect(widgetAs<QPushButton>(Control::BrowseButton), &QPushButton::clicked, this,
            [this] { runHandler(&UpdateWindowLogic::onChooseImageClicked); });
    connect(widgetAs<QPushButton>(Control::UpdateButton), &QPushButton::clicked, this,
            [this] { runHandler(&UpdateWindowLogic::onUpdateClicked); });
    connect(widgetAs<QPushButton>(Control::VersionButton), &QPushButton::clicked, this,
            [this] { runHandler(&UpdateWindowLogic::onVersionClicked); });
}

void QtUpdateWindow::runHandler(void (UpdateWindowLogic::*handler)())
{
    // Browse runs its modal dialog inside the handler, and the window can be closed
    // meanwhile: the program ends only once the handler has returned.
    ++m_handlerDepth;
    (m_core.*handler)();
    --m_handlerDepth;
    finishIfIdle();
}

void QtUpdateWindow::wakeWindowThread()
{
    // From the worker: a queued call, run by the window's event loop. It is dropped
    // if the window is gone by then.
    QMetaObject::invokeMethod(
        this, [this] { m_core.showIntents(); }, Qt::QueuedConnection);
}

void QtUpdateWindow::operationEnded()
{
    emit operationDone();
    finishIfIdle();
}

void QtUpdateWindow::closeEvent(QCloseEvent* event)
{
    // The close is accepted at once and the window goes away, but a running update
    // keeps going until its next acknowledgement sees the flag, and reports that.
    m_core.onWindowClosing();
    m_closed = true;
    event->accept();
    finishIfIdle();
}

void QtUpdateWindow::finishIfIdle()
{
    if (m_closed && m_handlerDepth == 0 && !m_core.busy() && !m_finished) {
        m_finished = true;
        emit finished();
    }
}

void QtUpdateWindow::openArguments(const QStringList& arguments)
{
    std::vector<std::string> utf8;
    for (const QString& argument : arguments)
        utf8.push_back(argument.toStdString());
    m_core.onStarted(utf8);
}

void QtUpdateWindow::centreOnScreen()
{
    const QScreen* where = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!where)
        return;
    QRect placed = geometry();
    placed.moveCenter(where->availableGeometry().center());
    move(placed.topLeft());
}

QColor QtUpdateWindow::promptColour(PromptColour colour)
{
    switch (colour) {
    case PromptColour::Red:
        return QColor(255, 0, 0);
    case PromptColour::Lime:
        return QColor(0, 255, 0);
    case PromptColour::ButtonFace:
        break;
    }
    return QApplication::palette().color(QPalette::Button);
}

void QtUpdateWindow::setPrompt(const std::string& text)
{
    QLabel* statusLine = widgetAs<QLabel>(Control::StatusLine);
    const QString shown = QString::fromStdString(text);
    // A percentage comes ten times a second; the same text is not fitted and
    // painted again.
    if (shown == statusLine->text())
        return;
    // Fitting measures the text with the font, which costs more than the rest of
    // showing it. A text that would fit were every character the font's widest
    // (every percentage) needs no measuring.
    if (m_promptWidestChar == 0)
        m_promptWidestChar = QFontMetrics(statusLine->font()).maxWidth();
    const bool fits = m_promptWidestChar > 0 && shown.size() * m_promptWidestChar <= statusLine->width();
    if (!fits || m_promptFitted) {
        const QFont font = ClassicLook::dialogFont(WindowLayout::fontPixelHeight(WindowLayout::Font::Prompt));
        statusLine->setFont(fits ? font : ClassicLook::fittedFont(font, shown, statusLine->width()));
        m_promptFitted = !fits;
    }
    statusLine->setText(shown);
}

void QtUpdateWindow::setPromptColour(PromptColour colour)
{
    QLabel* statusLine = widgetAs<QLabel>(Control::StatusLine);
    QPalette p = statusLine->palette();
    p.setColor(QPalette::Window, promptColour(colour));
    statusLine->setPalette(p);
}

void QtUpdateWindow::setPoorPortVisible(bool visible) { widget(Control::PoorPortNotice)->setVisible(visible); }

bool QtUpdateWindow::isChecked(Control box) const
{
    const auto* check = qobject_cast<const QCheckBox*>(widget(box));
    return check && check->isChecked();
}

void QtUpdateWindow::setChecked(Control box, bool checked)
{
    if (auto* check = qobject_cast<QCheckBox*>(widget(box)))
        check->setChecked(checked); // reports toggled, not clicked: no handler runs
}

std::string QtUpdateWindow::text(Control control) const
{
    if (control == Control::ImagePath)
        return widgetAs<QLineEdit>(control)->text().toStdString();
    if (control == Control::PortBox)
        return widgetAs<QComboBox>(control)->currentText().toStdString();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget(control)))
        return button->text().toStdString();
    if (const auto* label = qobject_cast<const QLabel*>(widget(control)))
        return label->text().toStdString();
    return {};
}

void QtUpdateWindow::setText(Control control, const std::string& text)
{
    const QString value = QString::fromStdString(text);
    if (control == Control::ImagePath)
        widgetAs<QLineEdit>(control)->setText(value); // not textEdited: no handler runs
    else if (control == Control::PortBox)
        widgetAs<QComboBox>(control)->setEditText(value);
    else if (auto* button = qobject_cast<QAbstractButton*>(widget(control)))
        button->setText(value);
}

void QtUpdateWindow::setEnabled(Control control, bool enabled) { widget(control)->setEnabled(enabled); }
