// The window's controls, built from the stored layout (WindowLayout.h). Positions are
// pixels at 96 dpi and are kept absolute: the layout is part of what users and
// support know, and every control has room only for its own text.
#include "CaptionFit.h"
#include "ClassicLook.h"
#include "window/WindowLayout.h"
#include "QtUpdateWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace quorvel;

using WindowLayout::Kind;

namespace {

QFont fontOf(const WindowLayout::ControlLayout& c)
{
    return ClassicLook::dialogFont(WindowLayout::fontPixelHeight(c.font));
}

QWidget* makeControl(QWidget* parent, const WindowLayout::ControlLayout& c)
{
    const QString caption = QString::fromUtf8(c.caption);
    QWidget* control = nullptr;
    switch (c.kind) {
    case Kind::Label: {
        control = new QLabel(caption, parent);
        break;
    }
    case Kind::Edit:
        control = new QLineEdit(caption, parent);
        break;
    case Kind::Button:
        control = new QPushButton(caption, parent);
        break;
    case Kind::CheckBox: {
        auto* box = new QCheckBox(caption, parent);
        box->setChecked(c.checked);
        control = box;
        break;
    }
    case Kind::ComboBox: {
        auto* combo = new QComboBox(parent);
        combo->setEditable(true);
        // The list is the fixed COM1..COM128; a typed name is used, not added to it.
        combo->setInsertPolicy(QComboBox::NoInsert);
        for (int n = 1; n <= WindowLayout::PortItems; ++n)
            combo->addItem(QStringLiteral("COM%1").arg(n));
        combo->setCurrentIndex(0);
        combo->setEditText(caption);
        control = combo;
        break;
    }
    }
    if (c.font != WindowLayout::Font::Normal)
        control->setFont(fontOf(c));
    control->setGeometry(c.left, c.top, c.width, c.height);
    control->setEnabled(c.enabled);
    control->setVisible(c.visible);
    // The names of the stored layout: for tests, accessibility and debugging.
    control->setObjectName(QString::fromLatin1(c.name));
    return control;
}

} // namespace

void QtUpdateWindow::createControls()
{
    setObjectName(QStringLiteral("fUpdate"));
    setWindowTitle(QString::fromUtf8(WindowLayout::Caption));
    // A single fixed border with the system menu and minimise, but no maximise.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(WindowLayout::ClientWidth, WindowLayout::ClientHeight);
    QPalette face = palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    setPalette(face);
    setAutoFillBackground(true);

    for (const auto& c : WindowLayout::Controls)
        m_controls[static_cast<size_t>(c.id)] = makeControl(this, c);

    using WindowLayout::Control;
    auto* statusLine = widgetAs<QLabel>(Control::StatusLine);
    auto* notice = widgetAs<QLabel>(Control::PoorPortNotice);
    statusLine->setAlignment(Qt::AlignCenter);
    statusLine->setAutoFillBackground(true); // its colour tells the state of an update
    QPalette red = notice->palette();
    red.setColor(QPalette::WindowText, QColor(255, 0, 0));
    notice->setPalette(red);
    widget(Control::EnforceDatabase)->setToolTip(QString::fromUtf8(WindowLayout::UpdateDBHint));

    // A caption that would be cut gets a narrower font. The status line is fitted to
    // each text it shows (setPrompt); the edit's text is the user's.
    for (const auto& c : WindowLayout::Controls)
        if (c.id != Control::StatusLine && c.id != Control::ImagePath)
            CaptionFit::fit(*widget(c.id));

    setPromptColour(PromptColour::ButtonFace);
    orderTabs();
}

void QtUpdateWindow::orderTabs()
{
    std::vector<QWidget*> order(WindowLayout::ControlCount, nullptr);
    size_t stops = 0;
    for (const auto& c : WindowLayout::Controls)
        if (c.tabIndex >= 0) {
            order[static_cast<size_t>(c.tabIndex)] = widget(c.id);
            ++stops;
        }
    for (size_t i = 0; i + 1 < stops; ++i)
        setTabOrder(order[i], order[i + 1]);
}
