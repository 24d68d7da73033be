// The loader's classic look: the plain, unthemed control style and the small dialog
// font the window was laid out for, so that every control fits its fixed rectangle.
#pragma once
#include <QFont>
#include <QString>

class QApplication;

namespace ClassicLook {

inline constexpr const char* Title = "Quorvel Firmware Loader";

// The window's font: "MS Sans Serif" 8 pt where it is installed, otherwise the
// platform's plain sans font, both 11 pixels high.
QFont dialogFont();

// The same font at another pixel height (the headings and the status line).
QFont dialogFont(int pixelSize);

// `font`, narrowed just enough for `text` to fit into `width` pixels. The fixed
// rectangles of the labels were measured with a narrow bitmap font; a plain sans of
// the same height runs a few per cent wider, and a label cuts off what overflows.
QFont fittedFont(QFont font, const QString& text, int width);

// Title, style, font and icon of the application; call before the window is made.
void apply(QApplication& app);

} // namespace ClassicLook
