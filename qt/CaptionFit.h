// Keeps every caption of the window whole in its fixed rectangle. The rectangles
// were measured with a narrow bitmap font; the sans fonts a Linux machine has run a
// few per cent wider, so a control whose caption would be cut gets its font
// narrowed (never moved or widened: the layout stays as users know it).
#pragma once
#include <QString>

class QWidget;

namespace CaptionFit {

// The caption a control shows, without the mnemonic's '&': a label's, button's or
// check box's text, the port box's widest item.
QString captionOf(const QWidget& control);

// The pixels a control has for its caption with its style: a label's whole width,
// a check box's beside its indicator, a button's inside its frame, the port box's
// edit field beside its arrow.
int room(const QWidget& control);

// Narrows the control's font just enough for its caption to fit its room.
void fit(QWidget& control);

} // namespace CaptionFit
