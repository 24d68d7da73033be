// The window as it opens: every control at its place with its caption and state, the
// window's own frame and fonts, and the tab order.
#include "ClassicLook.h"
#include "ComPort.h"
#include "Messages.h"
#include "QtUpdateWindow.h"
#include "QuorvelVersion.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

class TWindowLayoutTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { ClassicLook::Apply(*qApp); }

    void controlsAtTheirPlaces_data();
    void controlsAtTheirPlaces();
    void windowFrameAndTitle();
    void startsWithUpdateDisabledAndPortsScanned();
    void statusLineAndNotice();
    void everyCaptionFitsItsControl();
    void fontsOfHeadingsAndStatusLine();
    void tabOrder();

private:
    TCOMPort FPort; // never opened here
};

void TWindowLayoutTest::controlsAtTheirPlaces_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("place");
    QTest::addColumn<QString>("caption"); // the text of a label, button or box
    QTest::addColumn<bool>("enabled");

    QTest::newRow("lbPrompt") << "lbPrompt" << QRect(0, 216, 483, 21) << "" << true;
    QTest::newRow("Label1") << "Label1" << QRect(32, 80, 64, 13) << "Firmware File:" << true;
    QTest::newRow("ePGMFileName") << "ePGMFileName" << QRect(98, 76, 291, 21) << "" << true;
    QTest::newRow("btSelectPGMFile") << "btSelectPGMFile" << QRect(394, 74, 69, 25) << "&Browse" << true;
    QTest::newRow("btPGMLoad") << "btPGMLoad" << QRect(92, 181, 75, 25) << "&Update" << false;
    QTest::newRow("Label2") << "Label2" << QRect(136, 10, 232, 25) << "Quorvel Firmware Loader" << true;
    QTest::newRow("Label3") << "Label3" << QRect(204, 40, 68, 25) << "Ver. " QUORVEL_VERSION_SHORT << true;
    QTest::newRow("btVersion") << "btVersion" << QRect(314, 181, 75, 25) << "HC. &Version" << true;
    QTest::newRow("cbUpdateDB") << "cbUpdateDB" << QRect(98, 106, 169, 17) << "Enforce database update" << true;
    QTest::newRow("cbAutoSelectCOMPort") << "cbAutoSelectCOMPort" << QRect(98, 138, 131, 17)
                                         << "Auto-detect COM Port" << true;
    QTest::newRow("lbCOMPort") << "lbCOMPort" << QRect(258, 138, 46, 13) << "COM Port" << true;
    QTest::newRow("lbPoorPort") << "lbPoorPort" << QRect(48, 162, 386, 13) << Msg::PoorPort << true;
    QTest::newRow("cbPort") << "cbPort" << QRect(310, 136, 79, 21) << "COM1" << false;
}

void TWindowLayoutTest::controlsAtTheirPlaces()
{
    QFETCH(QString, name);
    QFETCH(QRect, place);
    QFETCH(QString, caption);
    QFETCH(bool, enabled);

    TQtUpdateWindow window(FPort);
    auto* control = window.findChild<QWidget*>(name);
    QVERIFY2(control, qPrintable(name));
    QCOMPARE(control->parentWidget(), &window); // placed in the client area itself
    QCOMPARE(control->geometry(), place);
    QCOMPARE(control->isEnabled(), enabled);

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
void TWindowLayoutTest::everyCaptionFitsItsControl()
{
    TQtUpdateWindow window(FPort);
    window.show(); // lays out the port box's inner edit field
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QStyle* style = window.style();
    const int lineEditMargin = 2; // a line edit's own margin beside its text

    QStringList cut;
    for (QWidget* control : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        QString text;
        int room = 0;
        if (auto* label = qobject_cast<QLabel*>(control)) {
            text = label->text();
            room = label->width();
        } else if (auto* box = qobject_cast<QCheckBox*>(control)) {
            text = box->text();
            room = box->width() - style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, box) -
                   style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, box);
        } else if (auto* button = qobject_cast<QPushButton*>(control)) {
            text = button->text().remove(QLatin1Char('&'));
            room = button->width() - 2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button) -
                   (button->autoDefault() ? 2 * style->pixelMetric(QStyle::PM_ButtonDefaultIndicator, nullptr, button)
                                          : 0);
        } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
            room = combo->lineEdit()->width() - 2 * lineEditMargin;
            for (int i = 0; i < combo->count(); ++i)
                if (QFontMetrics(combo->font()).horizontalAdvance(combo->itemText(i)) >
                    QFontMetrics(combo->font()).horizontalAdvance(text))
                    text = combo->itemText(i);
            const int rows = combo->lineEdit()->height();
            if (QFontMetrics(combo->font()).height() > rows)
                cut << QStringLiteral("%1: text %2 px high, field %3").arg(combo->objectName()).arg(QFontMetrics(combo->font()).height()).arg(rows);
        } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
            // A file name scrolls sideways; its line must not be cut top or bottom.
            const int frame = style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit);
            const int rows = edit->height() - 2 * frame;
            if (QFontMetrics(edit->font()).height() > rows)
                cut << QStringLiteral("%1: text %2 px high, field %3").arg(edit->objectName()).arg(QFontMetrics(edit->font()).height()).arg(rows);
            continue;
        } else {
            continue;
        }
        const int needed = QFontMetrics(control->font()).horizontalAdvance(text);
        if (needed > room)
            cut << QStringLiteral("%1: \"%2\" needs %3 px, has %4 (%5)")
                       .arg(control->objectName(), text)
                       .arg(needed)
                       .arg(room)
                       .arg(QFontInfo(control->font()).family());
    }
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
}

void TWindowLayoutTest::windowFrameAndTitle()
{
    TQtUpdateWindow window(FPort);
    QCOMPARE(window.windowTitle(), QStringLiteral("Quorvel Firmware Loader"));
    QCOMPARE(QApplication::applicationDisplayName(), QStringLiteral("Quorvel Firmware Loader"));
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

    window.CentreOnScreen();
    QCOMPARE(window.geometry().center(), window.screen()->availableGeometry().center());
}

void TWindowLayoutTest::startsWithUpdateDisabledAndPortsScanned()
{
    TQtUpdateWindow window(FPort);
    QVERIFY(window.cbUpdateDB->isChecked());
    QCOMPARE(window.cbUpdateDB->toolTip(), QStringLiteral("Check it if the last update failed"));
    QVERIFY(window.cbAutoSelectCOMPort->isChecked());
    QVERIFY(window.cbAutoSelectCOMPort->toolTip().isEmpty());

    QVERIFY(window.cbPort->isEditable());
    QCOMPARE(window.cbPort->count(), 128);
    QCOMPARE(window.cbPort->itemText(0), QStringLiteral("COM1"));
    QCOMPARE(window.cbPort->itemText(127), QStringLiteral("COM128"));

    // The core reads the same state through its window interface.
    QVERIFY(window.IsChecked(TControl::cbUpdateDB));
    QCOMPARE(window.Text(TControl::cbPort), std::string("COM1"));
    QCOMPARE(window.Text(TControl::ePGMFileName), std::string());
    QVERIFY(!window.IsEnabled(TControl::btPGMLoad));
    QVERIFY(window.IsEnabled(TControl::btVersion));
}

void TWindowLayoutTest::statusLineAndNotice()
{
    TQtUpdateWindow window(FPort);
    const QColor buttonFace = QApplication::palette().color(QPalette::Button);

    QVERIFY(window.lbPoorPort->isHidden());
    QCOMPARE(window.lbPoorPort->palette().color(QPalette::WindowText), QColor(255, 0, 0));

    QVERIFY(window.lbPrompt->autoFillBackground());
    QVERIFY(window.lbPrompt->alignment().testFlag(Qt::AlignHCenter));
    QCOMPARE(window.lbPrompt->palette().color(QPalette::Window), buttonFace);
    QCOMPARE(window.palette().color(QPalette::Window), buttonFace);

    const struct {
        TPromptColour state;
        QColor shown;
    } colours[] = {{TPromptColour::Red, QColor(255, 0, 0)},
                   {TPromptColour::Lime, QColor(0, 255, 0)},
                   {TPromptColour::ButtonFace, buttonFace}};
    for (const auto& c : colours) {
        window.SetPromptColour(c.state);
        QCOMPARE(window.lbPrompt->palette().color(QPalette::Window), c.shown);
    }

    window.SetPoorPortVisible(true);
    QVERIFY(!window.lbPoorPort->isHidden());
    window.SetPoorPortVisible(false);
    QVERIFY(window.lbPoorPort->isHidden());
}

void TWindowLayoutTest::fontsOfHeadingsAndStatusLine()
{
    TQtUpdateWindow window(FPort);
    QCOMPARE(QApplication::font().pixelSize(), 11);
    QCOMPARE(window.Label1->font().pixelSize(), 11);
    QCOMPARE(window.Label2->font().pixelSize(), 21);
    QCOMPARE(window.Label3->font().pixelSize(), 21);
    QCOMPARE(window.lbPrompt->font().pixelSize(), 16);

    // A long status text still fits the status line, at its own height.
    window.SetPrompt(Msg::UpdateFailed);
    QCOMPARE(window.lbPrompt->font().pixelSize(), 16);
    QVERIFY(QFontMetrics(window.lbPrompt->font()).horizontalAdvance(window.lbPrompt->text()) <=
            window.lbPrompt->width());
}

void TWindowLayoutTest::tabOrder()
{
    TQtUpdateWindow window(FPort);
    const QList<QWidget*> expected = {window.ePGMFileName, window.btSelectPGMFile, window.cbUpdateDB,
                                      window.cbAutoSelectCOMPort, window.btPGMLoad, window.btVersion,
                                      window.cbPort};
    // Walk the focus chain once round from the edit, keeping the controls that take
    // focus by Tab (the port box's inner edit stands for the box).
    QList<QWidget*> seen;
    QWidget* w = window.ePGMFileName;
    do {
        QWidget* owner = w;
        if (w->parentWidget() == window.cbPort)
            owner = window.cbPort;
        if ((owner->focusPolicy() & Qt::TabFocus) && owner->parentWidget() == &window && !seen.contains(owner))
            seen.append(owner);
        w = w->nextInFocusChain();
    } while (w != window.ePGMFileName);
    QCOMPARE(seen, expected);
}

QTEST_MAIN(TWindowLayoutTest)
#include "WindowLayoutTest.moc"
