#include "ClassicLook.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QIcon>
#include <QStyle>

#include <algorithm>

// The icon lives in a resource of this static library: without a reference the
// linker would drop it.
static void initIconResource() { Q_INIT_RESOURCE(quorvel); }

namespace ClassicLook {
namespace {

// 8 pt at 96 dpi: the height every position of the window was measured with.
constexpr int DialogPixelSize = 11;
// Below this a caption would look squeezed; cut it off instead. DejaVu Sans, the
// fallback where Liberation Sans is missing, needs about 78 for the longest captions.
constexpr int NarrowestStretch = 75;

QString dialogFamily()
{
    static const QString family = [] {
        const QStringList installed = QFontDatabase::families();
        if (installed.contains(QStringLiteral("MS Sans Serif")))
            return QStringLiteral("MS Sans Serif");
        // Of the plain sans fonts a Linux desktop usually has, the ones closest in
        // width to the bitmap font the layout was measured with come first.
        for (const char* candidate : {"Liberation Sans", "Arial", "Nimbus Sans", "DejaVu Sans"})
            if (installed.contains(QString::fromLatin1(candidate)))
                return QString::fromLatin1(candidate);
        return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    }();
    return family;
}

} // namespace

QFont dialogFont(int pixelSize)
{
    QFont font(dialogFamily());
    font.setPixelSize(pixelSize);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

QFont dialogFont() { return dialogFont(DialogPixelSize); }

QFont fittedFont(QFont font, const QString& text, int width)
{
    font.setStretch(QFont::Unstretched);
    int advance = QFontMetrics(font).horizontalAdvance(text);
    if (advance <= width || advance == 0)
        return font;
    int stretch = std::max(NarrowestStretch, width * 100 / advance);
    for (; stretch > NarrowestStretch; --stretch) {
        font.setStretch(stretch);
        if (QFontMetrics(font).horizontalAdvance(text) <= width)
            break;
    }
    font.setStretch(stretch);
    return font;
}

void apply(QApplication& app)
{
    app.setApplicationName(QString::fromLatin1(Title));
    app.setApplicationDisplayName(QString::fromLatin1(Title));
    app.setStyle(QStringLiteral("Windows"));
    // The style's own palette, not a desktop theme's: button-face greys throughout.
    app.setPalette(app.style()->standardPalette());
    app.setFont(dialogFont());
    initIconResource();
    app.setWindowIcon(QIcon(QStringLiteral(":/quorvel.png")));
}

} // namespace ClassicLook
