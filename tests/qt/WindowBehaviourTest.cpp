// What the window does with the user's actions, its dialogs and its closing, without
// a hand control.
#include "ClassicLook.h"
#include "ControlNamed.h"
#include "link/SerialPort.h"
#include "QtUpdateWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>
#include <vector>

using namespace quorvel;

// Drives the window as a user would, by simulated clicks and keys, and also by direct calls, then
// reads the outcome from widgets looked up by object name. init() builds and shows a new window
// before each test or data row and cleanup() destroys it afterwards, so W() is usable only in
// between. Where just the file dialog's answer matters, a hook takes the dialog's place. Where a
// real modal box opens, a zero timer has to be started before the blocking call, because nothing
// after that call runs until the box is closed.
class WindowBehaviourTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { ClassicLook::apply(*qApp); }
    void init();
    void cleanup() { m_window.reset(); }

    void typingEnablesUpdateAndClearingDisablesIt();
    void autoDetectBoxLocksThePortBox();
    void enableAllLeavesUpdateDisabledWithoutAFileName();
    void browseThenCancelKeepsAHandTypedName();
    void startedWithOneImageFillsFirmwareFileAsBrowseWould();
    void startedWithOtherArgumentsOpensNothing_data();
    void startedWithOtherArgumentsOpensNothing();
    void errorBoxIsModalWithErrorIconAndOkOnly();
    void openDialogOffersTheOneFirmwareFilter();
    void closingWhileIdleEndsAtOnce();
    void closingDuringAHandlerEndsWhenItReturns();

private:
    SerialPort m_port; // never opened by the window tests
    // Declared after m_port, which the window is built on, so that the window is destroyed first.
    // W() dereferences it unchecked and needs init() to have filled it.
    std::optional<QtUpdateWindow> m_window;
    QtUpdateWindow& W() { return *m_window; }
};

void WindowBehaviourTest::init()
{
    m_window.emplace(m_port);
    W().show();
    // Keys and clicks are sent only to a window that is on screen; if it never gets there, this
    // fails in init() and the test itself is not run.
    QVERIFY(QTest::qWaitForWindowExposed(&W()));
}

void WindowBehaviourTest::typingEnablesUpdateAndClearingDisablesIt()
{
    auto* imagePath = controlNamed<QLineEdit>(W(), "ePGMFileName");
    auto* update = controlNamed<QPushButton>(W(), "btPGMLoad");
    QTest::keyClicks(imagePath, "update.QVF");
    QVERIFY(update->isEnabled());

    // Deleted by key, as a user would do it, so the edit handler runs and turns Update off again.
    imagePath->selectAll();
    QTest::keyClick(imagePath, Qt::Key_Backspace);
    QVERIFY(imagePath->text().isEmpty());
    QVERIFY(!update->isEnabled());

    // A text set from code is not the user's edit: the core runs its own handler then.
    W().setText(Control::ImagePath, "set-by-code.QVF");
    QVERIFY(!update->isEnabled());
}

void WindowBehaviourTest::autoDetectBoxLocksThePortBox()
{
    auto* autoDetect = controlNamed<QCheckBox>(W(), "cbAutoSelectCOMPort");
    auto* portBox = controlNamed<QComboBox>(W(), "cbPort");
    // The box starts checked, so this first click unchecks it and frees the port box; the second
    // click restores both.
    QTest::mouseClick(autoDetect, Qt::LeftButton);
    QVERIFY(!autoDetect->isChecked());
    QVERIFY(portBox->isEnabled());

    QTest::mouseClick(autoDetect, Qt::LeftButton);
    QVERIFY(autoDetect->isChecked());
    QVERIFY(!portBox->isEnabled());

    // As the link step does it from code: no handler runs behind the core's back.
    W().setChecked(Control::AutoDetect, false);
    QVERIFY(!portBox->isEnabled());
}

void WindowBehaviourTest::enableAllLeavesUpdateDisabledWithoutAFileName()
{
    // The controls an operation locks as a group. Update is kept apart because unlocking gives it
    // back only when a file is named.
    QWidget* const actions[] = {controlNamed(W(), "btVersion"), controlNamed(W(), "btSelectPGMFile"),
                                controlNamed(W(), "ePGMFileName"), controlNamed(W(), "cbUpdateDB")};
    auto* update = controlNamed<QPushButton>(W(), "btPGMLoad");
    auto* autoDetect = controlNamed<QCheckBox>(W(), "cbAutoSelectCOMPort");
    QTest::mouseClick(autoDetect, Qt::LeftButton); // port box unlocked

    W().core().lockControls();
    QVERIFY(!update->isEnabled());
    for (QWidget* w : actions)
        QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
    QVERIFY(autoDetect->isEnabled()); // never locked by an operation
    // Auto-detect is off since the click above, so the port box is free, and locking leaves it
    // that way.
    QVERIFY(controlNamed<QComboBox>(W(), "cbPort")->isEnabled());

    W().core().unlockControls();
    QVERIFY(!update->isEnabled());
    for (QWidget* w : actions)
        QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));

    // Setting the text does not enable Update by itself. The lock and unlock that follow do, which
    // shows that unlocking looks at the file name again instead of restoring the earlier state.
    W().setText(Control::ImagePath, "update.QVF");
    W().core().lockControls();
    W().core().unlockControls();
    QVERIFY(update->isEnabled());
}

void WindowBehaviourTest::browseThenCancelKeepsAHandTypedName()
{
    std::vector<std::string> offered; // what each dialog run was given as its last choice
    bool accept = true;
    // Stands in for the file dialog: the name comes in as the last choice and goes out as the new
    // one, and the result says whether the user accepted. accept is captured by reference, so
    // changing it later turns the next run into a cancel.
    W().setOpenDialogHook([&](std::string& fileName) {
        offered.push_back(fileName);
        if (accept)
            fileName = "/data/hc/chosen.QVF";
        return accept;
    });

    auto* browse = controlNamed<QPushButton>(W(), "btSelectPGMFile");
    auto* imagePath = controlNamed<QLineEdit>(W(), "ePGMFileName");
    auto* update = controlNamed<QPushButton>(W(), "btPGMLoad");
    QTest::mouseClick(browse, Qt::LeftButton);
    QCOMPARE(imagePath->text(), QStringLiteral("/data/hc/chosen.QVF"));
    QVERIFY(update->isEnabled());

    imagePath->clear();
    QTest::keyClicks(imagePath, "typed.QVF");
    accept = false;
    QTest::mouseClick(browse, Qt::LeftButton);
    QCOMPARE(imagePath->text(), QStringLiteral("typed.QVF"));
    QVERIFY(update->isEnabled());

    // The second run is offered the name accepted in the first one, not "typed.QVF": the last
    // choice is kept apart from what the field holds.
    QCOMPARE(offered, (std::vector<std::string>{"", "/data/hc/chosen.QVF"}));
}

// "Open with" in a file manager starts quorvel-loader with the image's whole path,
// spaces and letters beyond ASCII as they come.
void WindowBehaviourTest::startedWithOneImageFillsFirmwareFileAsBrowseWould()
{
    const QString path = QStringLiteral("/home/astro/Mond und Sterne/Größe Nº 2 – ñ.QVF");
    std::vector<std::string> offered;
    W().setOpenDialogHook([&](std::string& fileName) {
        offered.push_back(fileName);
        return false;
    });

    W().openArguments({path});
    auto* imagePath = controlNamed<QLineEdit>(W(), "ePGMFileName");
    QCOMPARE(imagePath->text(), path);
    QVERIFY(controlNamed<QPushButton>(W(), "btPGMLoad")->isEnabled());
    QVERIFY(controlNamed<QLabel>(W(), "lbPrompt")->text().isEmpty());

    // As after Browse: the next dialog starts from it, and clearing the field still
    // disables Update.
    QTest::mouseClick(controlNamed<QPushButton>(W(), "btSelectPGMFile"), Qt::LeftButton);
    // The dialog is offered the path as UTF-8, the encoding toStdString() gives, so the letters
    // beyond ASCII must survive the way from argument to field to hook.
    QCOMPARE(offered, (std::vector<std::string>{path.toStdString()}));
    QCOMPARE(imagePath->text(), path);
    imagePath->selectAll();
    QTest::keyClick(imagePath, Qt::Key_Backspace);
    QVERIFY(!controlNamed<QPushButton>(W(), "btPGMLoad")->isEnabled());
}

void WindowBehaviourTest::startedWithOtherArgumentsOpensNothing_data()
{
    QTest::addColumn<QStringList>("arguments");
    // True where the arguments are refused and the status line has to say so; starting with none
    // is no mistake and stays silent.
    QTest::addColumn<bool>("told");
    QTest::newRow("none: as the window always opened") << QStringList{} << false;
    QTest::newRow("two images") << QStringList{"/a/one.QVF", "/a/two.QVF"} << true;
    QTest::newRow("an option") << QStringList{"--help"} << true;
    // The image is not picked out of the list: one argument too many refuses them all.
    QTest::newRow("an option before an image") << QStringList{"-v", "/a/one.QVF"} << true;
    // An empty string still counts as an argument given, so it is answered with the message,
    // unlike the empty list in the first row.
    QTest::newRow("an empty argument") << QStringList{""} << true;
}

void WindowBehaviourTest::startedWithOtherArgumentsOpensNothing()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, told);
    W().openArguments(arguments);
    QVERIFY(controlNamed<QLineEdit>(W(), "ePGMFileName")->text().isEmpty());
    QVERIFY(!controlNamed<QPushButton>(W(), "btPGMLoad")->isEnabled());
    QVERIFY(controlNamed<QPushButton>(W(), "btSelectPGMFile")->isEnabled());
    const QString prompt = controlNamed<QLabel>(W(), "lbPrompt")->text();
    if (told)
        QCOMPARE(prompt, QStringLiteral("The loader opens one firmware file at a time: give it one .QVF file, or "
                                        "choose one with Browse."));
    else
        QVERIFY(prompt.isEmpty());
}

void WindowBehaviourTest::errorBoxIsModalWithErrorIconAndOkOnly()
{
    QString title, text;
    // These start at values the checks below reject, so a box that was never inspected cannot
    // pass.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    bool modal = false;
    // showError() blocks in the box's own event loop, and this timer fires inside it. The lambda
    // only records: a failed QCOMPARE here would leave just the lambda, and the box would stay
    // open with the test waiting on it.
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
    W().showError("Can not connect to a Quorvel hand control.");

    QCOMPARE(title, QStringLiteral("Error"));
    QCOMPARE(text, QStringLiteral("Can not connect to a Quorvel hand control."));
    QCOMPARE(icon, QMessageBox::Critical);
    QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(modal);
}

void WindowBehaviourTest::openDialogOffersTheOneFirmwareFilter()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // The file has to exist, since the dialog checks it on accepting. Its lower-case suffix tests
    // the second pattern of the filter.
    const QString lowerCase = folder.filePath(QStringLiteral("copied.qvf"));
    QFile file(lowerCase);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    QStringList filters;
    QString suffix;
    bool detailsHidden = false;
    bool cancelNext = true;
    // Answers one dialog per timer, so each runOpenDialog() below needs its own singleShot;
    // cancelNext picks between cancelling and choosing the file.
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
            // accept() is protected in QFileDialog but public in QDialog; being virtual, it still
            // runs the file dialog's version through the cast.
            static_cast<QDialog*>(dialog)->accept(); // QFileDialog::accept, which checks the file
        }
    };

    std::string name = "previous.QVF";
    QTimer::singleShot(0, this, inspectAndAnswer);
    QVERIFY(!W().runOpenDialog(name));
    QCOMPARE(name, std::string("previous.QVF"));
    // Shown as "Quorvel Firmware File[*.QVF]"; the hidden pattern list takes the
    // lower-case spelling as well.
    QCOMPARE(filters, QStringList{QStringLiteral("Quorvel Firmware File[*.QVF] (*.QVF *.qvf)")});
    QVERIFY(detailsHidden);
    QCOMPARE(suffix, QStringLiteral("QVF"));

    cancelNext = false;
    QTimer::singleShot(0, this, inspectAndAnswer);
    QVERIFY(W().runOpenDialog(name));
    // The name comes back as "copied.qvf": the default suffix is for names without one and is not
    // added to this.
    QCOMPARE(QString::fromStdString(name), lowerCase);
}

void WindowBehaviourTest::closingWhileIdleEndsAtOnce()
{
    QSignalSpy finished(&W(), &QtUpdateWindow::finished);
    QVERIFY(W().close());
    // No events are processed between close() and this check, so the signal must come from within
    // close() itself.
    QCOMPARE(finished.count(), 1);
    QVERIFY(W().core().quit());
}

void WindowBehaviourTest::closingDuringAHandlerEndsWhenItReturns()
{
    QSignalSpy finished(&W(), &QtUpdateWindow::finished);
    // Stays -1 if the hook never runs, which keeps that case apart from the expected 0.
    int finishedInsideHandler = -1;
    bool closed = false;
    // The dialog's hook runs inside the Browse handler: close the window from there.
    W().setOpenDialogHook([&](std::string&) {
        closed = W().close();
        finishedInsideHandler = static_cast<int>(finished.count());
        return false;
    });
    QTest::mouseClick(controlNamed<QPushButton>(W(), "btSelectPGMFile"), Qt::LeftButton);

    QVERIFY(closed);
    QVERIFY(W().core().quit());
    QCOMPARE(finishedInsideHandler, 0);
    // The click is delivered synchronously, so the Browse handler has returned by now. The signal
    // held back inside it (count 0) must have been sent exactly once.
    QCOMPARE(finished.count(), 1);
}

QTEST_MAIN(WindowBehaviourTest)
#include "WindowBehaviourTest.moc"
