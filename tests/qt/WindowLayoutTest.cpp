// The window as it opens: every control at its place with its caption and state, the
// window's own frame and fonts, and the tab order.
#include "ClassicLook.h"
#include "ControlNamed.h"
#include "link/SerialPort.h"
#include "window/WindowLayout.h"
#include "messages/Messages.h"
#include "QtUpdateWindow.h"
#include "QuorvelVersion.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace quorvel;

// Compares a newly built window with the layout table and with values written out here. Each test
// makes its own window on the stack, so nothing a test changes reaches the next; they share only
// the port object and the application-wide look, which initTestCase() applies before any window is
// built. Most checks read the widgets without showing the window, which is why visibility is
// judged by isHidden(). The caption test does show it, because it measures the room inside a
// control that is laid out only then.
class WindowLayoutTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { ClassicLook::apply(*qApp); }

    void controlsAtTheirPlaces_data();
    void controlsAtTheirPlaces();
    void windowFrameAndTitle();
    void startsWithUpdateDisabledAndPortsScanned();
    void statusLineAndNotice();
    void everyCaptionFitsItsControl();
    void fontsOfHeadingsAndStatusLine();
    void tabOrder();

private:
    SerialPort m_port; // never opened here
};

void WindowLayoutTest::controlsAtTheirPlaces_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("place");
    QTest::addColumn<QString>("caption"); // the text of a label, button or box
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("visible");

    // One row for each entry of the table, named after its control, so a failure names the control
    // at fault and a control added to the table is tested without further work here.
    for (const auto& c : WindowLayout::Controls)
        QTest::newRow(c.name) << QString::fromLatin1(c.name) << QRect(c.left, c.top, c.width, c.height)
                              << QString::fromUtf8(c.caption) << c.enabled << c.visible;
}

void WindowLayoutTest::controlsAtTheirPlaces()
{
    QFETCH(QString, name);
    QFETCH(QRect, place);
    QFETCH(QString, caption);
    QFETCH(bool, enabled);
    QFETCH(bool, visible);

    QtUpdateWindow window(m_port);
    // Searches at every depth, unlike controlNamed(), so a control nested in another widget is
    // found here and then fails the parent check instead of being reported as missing.
    auto* control = window.findChild<QWidget*>(name);
    QVERIFY2(control, qPrintable(name));
    QCOMPARE(control->parentWidget(), &window); // placed in the client area itself
    QCOMPARE(control->geometry(), place);
    QCOMPARE(control->isEnabled(), enabled);
    // isVisible() would be false for every control, as the window is never shown here; isHidden()
    // tells whether the control itself was hidden.
    QCOMPARE(!control->isHidden(), visible);

    // Stays empty for a widget of any other class, whose caption in the table must then be empty
    // too. Check boxes and push buttons share the QAbstractButton branch.
    QString shown;
    if (auto* label = qobject_cast<QLabel*>(control))
        shown = label->text();
    else if (auto* button = qobject_cast<QAbstractButton*>(control))
        shown = button->text();
    else if (auto* edit = qobject_cast<QLineEdit*>(control))
        shown = edit->text();
    else if (auto* combo = qobject_cast<QComboBox*>(control))
        shown = combo->currentText();
    QCOMPARE(shown, caption);
}

// With the fonts this machine has, no caption is cut: each control's text, in the
// font the control draws it with, against the room its style leaves for text.
void WindowLayoutTest::everyCaptionFitsItsControl()
{
    QtUpdateWindow window(m_port);
    window.show(); // lays out the port box's inner edit field
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QStyle* style = window.style();
    const int lineEditMargin = 2; // a line edit's own margin beside its text

    // Gathers every misfit before failing, so one run on a machine with other fonts lists all the
    // captions to correct.
    QStringList cut;
    for (QWidget* control : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        QString text;
        int room = 0;
        if (auto* label = qobject_cast<QLabel*>(control)) {
            text = label->text();
            room = label->width();
        } else if (auto* box = qobject_cast<QCheckBox*>(control)) {
            text = box->text();
            // The indicator and the gap after it take their share of the width. A 100 px box with
            // a 13 px indicator and a 6 px gap would leave 81 px for text.
            room = box->width() - style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, box) -
                   style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, box);
        } else if (auto* button = qobject_cast<QPushButton*>(control)) {
            // An ampersand marks the shortcut letter and takes no width of its own, so it is left
            // out of the measured text.
            text = button->text().remove(QLatin1Char('&'));
            // The frame is taken off on both sides, and so is the default-button indicator if the
            // button can become the default. At 75 px, with a frame of 2 and an indicator of 1, 75
            // - 4 - 2 leaves 69 px.
            room = button->width() - 2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button) -
                   (button->autoDefault() ? 2 * style->pixelMetric(QStyle::PM_ButtonDefaultIndicator, nullptr, button)
                                          : 0);
        } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
            room = combo->lineEdit()->width() - 2 * lineEditMargin;
            // Picks the widest entry of the list, since any of them may be shown in the field; the
            // common width check after the branches then measures that one.
            for (int i = 0; i < combo->count(); ++i)
                if (QFontMetrics(combo->font()).horizontalAdvance(combo->itemText(i)) >
                    QFontMetrics(combo->font()).horizontalAdvance(text))
                    text = combo->itemText(i);
            // The box is also checked for height, as its inner edit can be lower than a line of
            // text. This adds to the width check and does not replace it.
            const int rows = combo->lineEdit()->height();
            if (QFontMetrics(combo->font()).height() > rows)
                cut << QStringLiteral("%1: text %2 px high, field %3")
                           .arg(combo->objectName())
                           .arg(QFontMetrics(combo->font()).height())
                           .arg(rows);
        } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
            // A file name scrolls sideways; its line must not be cut top or bottom.
            const int frame = style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit);
            const int rows = edit->height() - 2 * frame;
            if (QFontMetrics(edit->font()).height() > rows)
                cut << QStringLiteral("%1: text %2 px high, field %3")
                           .arg(edit->objectName())
                           .arg(QFontMetrics(edit->font()).height())
                           .arg(rows);
            // Skips the width check, which would be wrong for text that can scroll.
            continue;
        } else {
            continue;
        }
        const int needed = QFontMetrics(control->font()).horizontalAdvance(text);
        // A text exactly as wide as its room still fits.
        if (needed > room)
            cut << QStringLiteral("%1: \"%2\" needs %3 px, has %4 (%5)")
                       .arg(control->objectName(), text)
                       .arg(needed)
                       .arg(room)
                       .arg(QFontInfo(control->font()).family());
    }
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
}

void WindowLayoutTest::windowFrameAndTitle()
{
    QtUpdateWindow window(m_port);
    QCOMPARE(window.windowTitle(), QStringLiteral("Quorvel Firmware Loader"));
    QCOMPARE(QApplication::applicationDisplayName(), QStringLiteral("Quorvel Firmware Loader"));
    // The size is fixed: the equal minimum and maximum checked next keep the window from being
    // resized.
    QCOMPARE(window.size(), QSize(483, 243));
    QCOMPARE(window.minimumSize(), window.maximumSize()); // not resizable

    const Qt::WindowFlags flags = window.windowFlags();
    QVERIFY(flags & Qt::WindowTitleHint);
    QVERIFY(flags & Qt::WindowSystemMenuHint);
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(!window.windowIcon().pixmap(32, 32).isNull()); // the keypad icon from the resources
    QCOMPARE(QApplication::style()->name().toLower(), QStringLiteral("windows"));

    window.centreOnScreen();
    // Compared with the available area, which leaves out panels and task bars. For a window 483 px
    // wide, center() lies 241 px right of the left edge, so the placing has to agree to the pixel.
    QCOMPARE(window.geometry().center(), window.screen()->availableGeometry().center());
}

void WindowLayoutTest::startsWithUpdateDisabledAndPortsScanned()
{
    QtUpdateWindow window(m_port);
    auto* enforceDatabase = controlNamed<QCheckBox>(window, "cbUpdateDB");
    auto* autoDetect = controlNamed<QCheckBox>(window, "cbAutoSelectCOMPort");
    QVERIFY(enforceDatabase->isChecked());
    QCOMPARE(enforceDatabase->toolTip(), QStringLiteral("Check it if the last update failed"));
    QVERIFY(autoDetect->isChecked());
    QVERIFY(autoDetect->toolTip().isEmpty());

    auto* portBox = controlNamed<QComboBox>(window, "cbPort");
    QVERIFY(portBox->isEditable());
    // Checked at both ends of the list: index 0 is COM1 and index 127 is COM128, the port number
    // being the index plus one.
    QCOMPARE(portBox->count(), 128);
    QCOMPARE(portBox->itemText(0), QStringLiteral("COM1"));
    QCOMPARE(portBox->itemText(127), QStringLiteral("COM128"));

    // The window logic reads the same state through the view.
    QVERIFY(window.isChecked(Control::EnforceDatabase));
    QVERIFY(window.isChecked(Control::AutoDetect));
    QCOMPARE(window.text(Control::PortBox), std::string("COM1"));
    QCOMPARE(window.text(Control::ImagePath), std::string());
}

void WindowLayoutTest::statusLineAndNotice()
{
    QtUpdateWindow window(m_port);
    // Taken from the application's palette and not written as a number, so the checks follow
    // whatever colour the look has set.
    const QColor buttonFace = QApplication::palette().color(QPalette::Button);

    auto* notice = controlNamed<QLabel>(window, "lbPoorPort");
    auto* statusLine = controlNamed<QLabel>(window, "lbPrompt");
    QVERIFY(notice->isHidden());
    QCOMPARE(notice->palette().color(QPalette::WindowText), QColor(255, 0, 0));

    // Without this a label leaves its background unpainted, and the state colours set below would
    // not be seen.
    QVERIFY(statusLine->autoFillBackground());
    QVERIFY(statusLine->alignment().testFlag(Qt::AlignHCenter));
    QCOMPARE(statusLine->palette().color(QPalette::Window), buttonFace);
    QCOMPARE(window.palette().color(QPalette::Window), buttonFace);

    // ButtonFace comes last, so the loop also proves that the line returns to the neutral colour
    // after red and lime.
    const struct {
        PromptColour state;
        QColor shown;
    } colours[] = {{PromptColour::Red, QColor(255, 0, 0)},
                   {PromptColour::Lime, QColor(0, 255, 0)},
                   {PromptColour::ButtonFace, buttonFace}};
    for (const auto& c : colours) {
        window.setPromptColour(c.state);
        QCOMPARE(statusLine->palette().color(QPalette::Window), c.shown);
    }

    window.setPoorPortVisible(true);
    QVERIFY(!notice->isHidden());
    window.setPoorPortVisible(false);
    QVERIFY(notice->isHidden());
}

void WindowLayoutTest::fontsOfHeadingsAndStatusLine()
{
    QtUpdateWindow window(m_port);
    // pixelSize() gives -1 for a font sized in points, so these checks also hold the fonts to
    // pixel sizes, which do not change with the screen's resolution.
    QCOMPARE(QApplication::font().pixelSize(), 11);
    QCOMPARE(controlNamed<QLabel>(window, "Label1")->font().pixelSize(), 11);
    QCOMPARE(controlNamed<QLabel>(window, "Label2")->font().pixelSize(), 21);
    QCOMPARE(controlNamed<QLabel>(window, "Label3")->font().pixelSize(), 21);
    auto* statusLine = controlNamed<QLabel>(window, "lbPrompt");
    QCOMPARE(statusLine->font().pixelSize(), 16);

    // A long status text still fits the status line, at its own height.
    window.setPrompt(Msg::UpdateFailed);
    QCOMPARE(statusLine->font().pixelSize(), 16);
    QVERIFY(QFontMetrics(statusLine->font()).horizontalAdvance(statusLine->text()) <= statusLine->width());
}

void WindowLayoutTest::tabOrder()
{
    QtUpdateWindow window(m_port);
    // Written out by name and not taken from the table, so a wrong index in the table shows up as
    // a difference.
    QList<QWidget*> expected;
    for (const char* name :
         {"ePGMFileName", "btSelectPGMFile", "cbUpdateDB", "cbAutoSelectCOMPort", "btPGMLoad", "btVersion", "cbPort"})
        expected.append(controlNamed(window, name));
    // One slot for each of the seven controls, filled by tab index, so the indexes must lie
    // between 0 and 6. An index left out keeps its null pointer and one used twice overwrites its
    // slot; both fail the comparison.
    QList<QWidget*> fromLayout(expected.size(), nullptr);
    for (const auto& c : WindowLayout::Controls)
        if (c.tabIndex >= 0)
            fromLayout[c.tabIndex] = controlNamed(window, c.name);
    QCOMPARE(fromLayout, expected);
    // Walk the focus chain once round from the edit, keeping the controls that take
    // focus by Tab (the port box's inner edit stands for the box).
    QList<QWidget*> seen;
    QWidget* const imagePath = controlNamed(window, "ePGMFileName");
    QWidget* const portBox = controlNamed(window, "cbPort");
    // The chain is a ring that also holds the window itself, labels, and hidden or disabled
    // widgets. Update is therefore met although it starts disabled, while the window, having no
    // parent, is passed over.
    QWidget* w = imagePath;
    do {
        QWidget* owner = w;
        if (w->parentWidget() == portBox)
            owner = portBox;
        // The port box is met twice, once itself and once through its inner edit; the contains()
        // test keeps it at its first place.
        if ((owner->focusPolicy() & Qt::TabFocus) && owner->parentWidget() == &window && !seen.contains(owner))
            seen.append(owner);
        w = w->nextInFocusChain();
    } while (w != imagePath);
    QCOMPARE(seen, expected);
}

QTEST_MAIN(WindowLayoutTest)
#include "WindowLayoutTest.moc"
