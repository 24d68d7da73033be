#include "CaptionFit.h"

#include "ClassicLook.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOption>

namespace CaptionFit {
namespace {
// A line edit keeps this many pixels free on each side of its text (Qt's own
// margin, inside the frame and the text margins).
constexpr int LineEditTextMargin = 2;
} // namespace

QString captionOf(const QWidget& control)
{
    if (auto* label = qobject_cast<const QLabel*>(&control))
        return label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(&control))
        return QString(button->text()).remove(QLatin1Char('&'));
    if (auto* combo = qobject_cast<const QComboBox*>(&control)) {
        QString widest = combo->currentText();
        const QFontMetrics metrics(combo->font());
        for (int i = 0; i < combo->count(); ++i)
            if (metrics.horizontalAdvance(combo->itemText(i)) > metrics.horizontalAdvance(widest))
                widest = combo->itemText(i);
        return widest;
    }
    return {};
}

int room(const QWidget& control)
{
    QStyle* style = control.style();
    if (auto* box = qobject_cast<const QCheckBox*>(&control)) {
        QStyleOptionButton option;
        option.initFrom(box);
        option.text = box->text();
        return style->subElementRect(QStyle::SE_CheckBoxContents, &option, box).width();
    }
    if (auto* button = qobject_cast<const QPushButton*>(&control)) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        if (button->autoDefault())
            option.features |= QStyleOptionButton::AutoDefaultButton;
        return style->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
    }
    if (auto* combo = qobject_cast<const QComboBox*>(&control)) {
        // Where the box puts its edit field (also before it was first shown and
        // laid out), less the field's own margins.
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = combo->isEditable();
        const int field =
            style->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo).width();
        return combo->isEditable() ? field - 2 * LineEditTextMargin : field;
    }
    return control.contentsRect().width();
}

void fit(QWidget& control)
{
    const QString caption = captionOf(control);
    if (caption.isEmpty())
        return;
    control.setFont(ClassicLook::fittedFont(control.font(), caption, room(control)));
}

} // namespace CaptionFit
