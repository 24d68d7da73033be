// What the window does with the user's actions, its dialogs, its closing and its
// waits, without a hand control.
#include "ClassicLook.h"
#include "ComPort.h"
#include "PtyPair.h"
#include "QtUpdateWindow.h"
#include "TestPorts.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>
#include <vector>

class TWindowBehaviourTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { ClassicLook::Apply(*qApp); }
    void init();
    void cleanup() { FWindow.reset(); }

    void typingEnablesUpdateAndClearingDisablesIt();
    void autoDetectBoxLocksThePortBox();
    void enableAllLeavesUpdateDisabledWithoutAFileName();
    void browseThenCancelKeepsAHandTypedName();
    void errorBoxIsModalWithErrorIconAndOkOnly();
    void openDialogOffersTheOneFirmwareFilter();
    void closingWhileIdleEndsAtOnce();
    void closingDuringAHandlerEndsWhenItReturns();
    void waitEndsWhenThePortReceives();
    void waitWithoutPortSleepsItsTimeAndHandlesEvents();
    void waitOnAHungUpPortStillSleeps();
    void aWaitStartedByAnEventInsideAWaitEndsWhenThePortReceives();

private:
    TCOMPort FPort; // never opened by the window tests
    std::optional<TQtUpdateWindow> FWindow;
    TQtUpdateWindow& W() { return *FWindow; }
};

void TWindowBehaviourTest::init()
{
    FWindow.emplace(FPort);
    W().show();
    QVERIFY(QTest::qWaitForWindowExposed(&W()));
}

void TWindowBehaviourTest::typingEnablesUpdateAndClearingDisablesIt()
{
    QTest::keyClicks(W().ePGMFileName, "update.QVF");
    QVERIFY(W().btPGMLoad->isEnabled());

    W().ePGMFileName->selectAll();
    QTest::keyClick(W().ePGMFileName, Qt::Key_Backspace);
    QVERIFY(W().ePGMFileName->text().isEmpty());
    QVERIFY(!W().btPGMLoad->isEnabled());

    // A text set from code is not the user's edit: the core runs its own handler then.
    W().SetText(TControl::ePGMFileName, "set-by-code.QVF");
    QVERIFY(!W().btPGMLoad->isEnabled());
}

void TWindowBehaviourTest::autoDetectBoxLocksThePortBox()
{
    QTest::mouseClick(W().cbAutoSelectCOMPort, Qt::LeftButton);
    QVERIFY(!W().cbAutoSelectCOMPort->isChecked());
    QVERIFY(W().cbPort->isEnabled());

    QTest::mouseClick(W().cbAutoSelectCOMPort, Qt::LeftButton);
    QVERIFY(W().cbAutoSelectCOMPort->isChecked());
    QVERIFY(!W().cbPort->isEnabled());

    // As the link step does it from code: no handler runs behind the core's back.
    W().SetChecked(TControl::cbAutoSelectCOMPort, false);
    QVERIFY(!W().cbPort->isEnabled());
}

void TWindowBehaviourTest::enableAllLeavesUpdateDisabledWithoutAFileName()
{
    QWidget* const actions[] = {W().btVersion, W().btSelectPGMFile, W().ePGMFileName, W().cbUpdateDB};
    QTest::mouseClick(W().cbAutoSelectCOMPort, Qt::LeftButton); // port box unlocked

    W().Core().DisableAllComponent();
    QVERIFY(!W().btPGMLoad->isEnabled());
    for (QWidget* w : actions)
        QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
    QVERIFY(W().cbAutoSelectCOMPort->isEnabled()); // never locked by an operation
    QVERIFY(W().cbPort->isEnabled());

    W().Core().EnableAllComponent();
    QVERIFY(!W().btPGMLoad->isEnabled());
    for (QWidget* w : actions)
        QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));

    W().SetText(TControl::ePGMFileName, "update.QVF");
    W().Core().DisableAllComponent();
    W().Core().EnableAllComponent();
    QVERIFY(W().btPGMLoad->isEnabled());
}

void TWindowBehaviourTest::browseThenCancelKeepsAHandTypedName()
{
    std::vector<std::string> offered; // what each dialog run was given as its last choice
    bool accept = true;
    W().SetOpenDialogHook([&](std::string& fileName) {
        offered.push_back(fileName);
        if (accept)
            fileName = "/data/hc/chosen.QVF";
        return accept;
    });

    QTest::mouseClick(W().btSelectPGMFile, Qt::LeftButton);
    QCOMPARE(W().ePGMFileName->text(), QStringLiteral("/data/hc/chosen.QVF"));
    QVERIFY(W().btPGMLoad->isEnabled());

    W().ePGMFileName->clear();
    QTest::keyClicks(W().ePGMFileName, "typed.QVF");
    accept = false;
    QTest::mouseClick(W().btSelectPGMFile, Qt::LeftButton);
    QCOMPARE(W().ePGMFileName->text(), QStringLiteral("typed.QVF"));
    QVERIFY(W().btPGMLoad->isEnabled());

    QCOMPARE(offered, (std::vector<std::string>{"", "/data/hc/chosen.QVF"}));
}

void TWindowBehaviourTest::errorBoxIsModalWithErrorIconAndOkOnly()
{
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    bool modal = false;
    QTimer::singleShot(0, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        buttons = box->standardButtons();
        modal = box->isModal();
        box->accept();
    });
    W().ShowError("Can not connect to a Quorvel hand control.");

    QCOMPARE(title, QStringLiteral("Error"));
    QCOMPARE(text, QStringLiteral("Can not connect to a Quorvel hand control."));
    QCOMPARE(icon, QMessageBox::Critical);
    QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(modal);
}

void TWindowBehaviourTest::openDialogOffersTheOneFirmwareFilter()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString lowerCase = folder.filePath(QStringLiteral("copied.qvf"));
    QFile file(lowerCase);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    QStringList filters;
    QString suffix;
    bool detailsHidden = false;
    bool cancelNext = true;
    auto inspectAndAnswer = [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        filters = dialog->nameFilters();
        suffix = dialog->defaultSuffix();
        detailsHidden = dialog->testOption(QFileDialog::HideNameFilterDetails);
        if (cancelNext) {
            dialog->reject();
        } else {
            dialog->selectFile(lowerCase);
            static_cast<QDialog*>(dialog)->accept(); // QFileDialog::accept, which checks the file
        }
    };

    std::string name = "previous.QVF";
    QTimer::singleShot(0, this, inspectAndAnswer);
    QVERIFY(!W().RunOpenDialog(name));
    QCOMPARE(name, std::string("previous.QVF"));
    // Shown as "Quorvel Firmware File[*.QVF]"; the hidden pattern list takes the
    // lower-case spelling as well.
    QCOMPARE(filters, QStringList{QStringLiteral("Quorvel Firmware File[*.QVF] (*.QVF *.qvf)")});
    QVERIFY(detailsHidden);
    QCOMPARE(suffix, QStringLiteral("QVF"));

    cancelNext = false;
    QTimer::singleShot(0, this, inspectAndAnswer);
    QVERIFY(W().RunOpenDialog(name));
    QCOMPARE(QString::fromStdString(name), lowerCase);
}

void TWindowBehaviourTest::closingWhileIdleEndsAtOnce()
{
    QSignalSpy finished(&W(), &TQtUpdateWindow::Finished);
    QVERIFY(W().close());
    QCOMPARE(finished.count(), 1);
    QVERIFY(W().Core().Quit);
}

void TWindowBehaviourTest::closingDuringAHandlerEndsWhenItReturns()
{
    QSignalSpy finished(&W(), &TQtUpdateWindow::Finished);
    int finishedInsideHandler = -1;
    bool closed = false;
    // The dialog's hook runs inside the Browse handler: close the window from there.
    W().SetOpenDialogHook([&](std::string&) {
        closed = W().close();
        finishedInsideHandler = static_cast<int>(finished.count());
        return false;
    });
    QTest::mouseClick(W().btSelectPGMFile, Qt::LeftButton);

    QVERIFY(closed);
    QVERIFY(W().Core().Quit);
    QCOMPARE(finishedInsideHandler, 0);
    QCOMPARE(finished.count(), 1);
}

void TWindowBehaviourTest::waitEndsWhenThePortReceives()
{
    TestPorts ports;
    TPtyPair far(ports.LinkFor(1));
    TCOMPort port;
    port.DeviceName = "COM1";
    port.BaudRate = 115200;
    QVERIFY(port.Open());
    QCOMPARE(port.InQueCount(), 0);

    bool sent = false;
    QTimer::singleShot(50, this, [&] {
        far.Send("I");
        sent = true;
    });
    QElapsedTimer waited;
    waited.start();
    W().WaitForEvents(&port, 10000);
    // Woken by the byte (the timer that sent it ran inside the wait), not by the limit.
    QVERIFY(sent);
    QCOMPARE(port.InQueCount(), 1);
    QVERIFY2(waited.elapsed() < 5000, qPrintable(QString::number(waited.elapsed())));

    // The port is closed and opened again for every pass; waits go on working on it.
    port.Close();
    QVERIFY(port.Open());
    QTimer::singleShot(50, this, [&] { far.Send("S"); });
    W().WaitForEvents(&port, 10000);
    QCOMPARE(port.InQueCount(), 1);
    port.Close();
}

void TWindowBehaviourTest::waitWithoutPortSleepsItsTimeAndHandlesEvents()
{
    bool handled = false;
    QTimer::singleShot(10, this, [&] { handled = true; });
    QElapsedTimer waited;
    waited.start();
    W().WaitForEvents(nullptr, 150);
    QVERIFY(handled);
    QVERIFY(waited.elapsed() >= 150);
}

void TWindowBehaviourTest::waitOnAHungUpPortStillSleeps()
{
    TestPorts ports;
    std::optional<TPtyPair> far;
    far.emplace(ports.LinkFor(1));
    TCOMPort port;
    port.DeviceName = "COM1";
    QVERIFY(port.Open());
    far.reset(); // the adapter is pulled: the device reports a hang-up, readable for ever

    bool handled = false;
    QTimer::singleShot(10, this, [&] { handled = true; });
    QElapsedTimer waited;
    waited.start();
    W().WaitForEvents(&port, 150);
    QVERIFY2(waited.elapsed() >= 150, qPrintable(QString::number(waited.elapsed())));
    QVERIFY(handled);
    port.Close();
}

// An event handled by a wait (here a timer) starts a wait of its own: the inner one
// is woken by the port, and the outer one sleeps on afterwards without spinning.
void TWindowBehaviourTest::aWaitStartedByAnEventInsideAWaitEndsWhenThePortReceives()
{
    TestPorts ports;
    TPtyPair far(ports.LinkFor(1));
    TCOMPort port;
    port.DeviceName = "COM1";
    port.BaudRate = 115200;
    QVERIFY(port.Open());

    TCOMPort other; // the outer wait watches a port that stays silent
    TPtyPair silent(ports.LinkFor(2));
    other.DeviceName = "COM2";
    other.BaudRate = 115200;
    QVERIFY(other.Open());

    qint64 innerTook = -1;
    QTimer::singleShot(20, this, [&] {
        QTimer::singleShot(50, this, [&] { far.Send("P"); });
        QElapsedTimer inner;
        inner.start();
        W().WaitForEvents(&port, 5000);
        innerTook = inner.elapsed();
    });
    QElapsedTimer outer;
    outer.start();
    W().WaitForEvents(&other, 400);
    QVERIFY2(innerTook >= 0, "the outer wait handled no events");
    QVERIFY2(innerTook < 2500, qPrintable(QString::number(innerTook)));
    QCOMPARE(port.InQueCount(), 1);
    QVERIFY(outer.elapsed() >= 400);
    port.Close();
    other.Close();
}

QTEST_MAIN(TWindowBehaviourTest)
#include "WindowBehaviourTest.moc"
