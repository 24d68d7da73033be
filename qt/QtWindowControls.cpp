// The window's controls, built from the stored layout (FormLayout.h). Positions are
// pixels at 96 dpi and are kept absolute: the layout is part of what users and
// support know, and every control has room only for its own text.
#include "CaptionFit.h"
#include "ClassicLook.h"
#include "FormLayout.h"
#include "QtUpdateWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using FormLayout::TKind;

namespace {

QFont FontOf(const FormLayout::TControlLayout& c)
{
    return ClassicLook::DialogFont(FormLayout::FontPixelHeight(c.font));
}

QWidget* MakeControl(QWidget* parent, const FormLayout::TControlLayout& c)
{
    const QString caption = QString::fromUtf8(c.caption);
    QWidget* control = nullptr;
    switch (c.kind) {
    case TKind::Label: {
        control = new QLabel(caption, parent);
        break;
    }
    case TKind::Edit: control = new QLineEdit(caption, parent); break;
    case TKind::Button: control = new QPushButton(caption, parent); break;
    case TKind::CheckBox: {
        auto* box = new QCheckBox(caption, parent);
        box->setChecked(c.checked);
        control = box;
        break;
    }
    case TKind::ComboBox: {
        auto* combo = new QComboBox(parent);
        combo->setEditable(true);
        // The list is the fixed COM1..COM128; a typed name is used, not added to it.
        combo->setInsertPolicy(QComboBox::NoInsert);
        for (int n = 1; n <= FormLayout::PortItems; ++n)
            combo->addItem(QStringLiteral("COM%1").arg(n));
        combo->setCurrentIndex(0);
        combo->setEditText(caption);
        control = combo;
        break;
    }
    }
    if (c.font != FormLayout::TFont::Normal)
        control->setFont(FontOf(c));
    control->setGeometry(c.left, c.top, c.width, c.height);
    control->setEnabled(c.enabled);
    control->setVisible(c.visible);
    // The names of the stored layout: for tests, accessibility and debugging.
    control->setObjectName(QString::fromLatin1(c.name));
    return control;
}

} // namespace

void TQtUpdateWindow::CreateControls()
{
    setObjectName(QStringLiteral("fUpdate"));
    setWindowTitle(QString::fromUtf8(FormLayout::Caption));
    // A single fixed border with the system menu and minimise, but no maximise.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(FormLayout::ClientWidth, FormLayout::ClientHeight);
    QPalette face = palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    setPalette(face);
    setAutoFillBackground(true);

    for (const auto& c : FormLayout::Controls)
        FControls[static_cast<size_t>(c.id)] = MakeControl(this, c);

    using FormLayout::TControl;
    lbPrompt = qobject_cast<QLabel*>(Widget(TControl::lbPrompt));
    Label1 = qobject_cast<QLabel*>(Widget(TControl::Label1));
    ePGMFileName = qobject_cast<QLineEdit*>(Widget(TControl::ePGMFileName));
    btSelectPGMFile = qobject_cast<QPushButton*>(Widget(TControl::btSelectPGMFile));
    btPGMLoad = qobject_cast<QPushButton*>(Widget(TControl::btPGMLoad));
    Label2 = qobject_cast<QLabel*>(Widget(TControl::Label2));
    Label3 = qobject_cast<QLabel*>(Widget(TControl::Label3));
    btVersion = qobject_cast<QPushButton*>(Widget(TControl::btVersion));
    cbUpdateDB = qobject_cast<QCheckBox*>(Widget(TControl::cbUpdateDB));
    cbAutoSelectCOMPort = qobject_cast<QCheckBox*>(Widget(TControl::cbAutoSelectCOMPort));
    lbCOMPort = qobject_cast<QLabel*>(Widget(TControl::lbCOMPort));
    lbPoorPort = qobject_cast<QLabel*>(Widget(TControl::lbPoorPort));
    cbPort = qobject_cast<QComboBox*>(Widget(TControl::cbPort));

    lbPrompt->setAlignment(Qt::AlignCenter);
    lbPrompt->setAutoFillBackground(true); // its colour tells the state of an update
    QPalette red = lbPoorPort->palette();
    red.setColor(QPalette::WindowText, QColor(255, 0, 0));
    lbPoorPort->setPalette(red);
    cbUpdateDB->setToolTip(QString::fromUtf8(FormLayout::UpdateDBHint));

    // A caption that would be cut gets a narrower font. The status line is fitted to
    // each text it shows (SetPrompt); the edit's text is the user's.
    for (const auto& c : FormLayout::Controls)
        if (c.id != TControl::lbPrompt && c.id != TControl::ePGMFileName)
            CaptionFit::Fit(*Widget(c.id));

    SetPromptColour(TPromptColour::ButtonFace);
    SetTabOrder();
}

void TQtUpdateWindow::SetTabOrder()
{
    std::vector<QWidget*> order(FormLayout::ControlCount, nullptr);
    size_t stops = 0;
    for (const auto& c : FormLayout::Controls)
        if (c.tabIndex >= 0) {
            order[static_cast<size_t>(c.tabIndex)] = Widget(c.id);
            ++stops;
        }
    for (size_t i = 0; i + 1 < stops; ++i)
        setTabOrder(order[i], order[i + 1]);
}
