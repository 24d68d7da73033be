// The window driving the simulated hand control: what the status line shows, in
// which colour, while the version report and updates run, and how closing the window
// mid-update ends the program.
#include "ClassicLook.h"
#include "ComPort.h"
#include "Messages.h"
#include "QtUpdateWindow.h"
#include "SimHC.h"
#include "SyntheticImage.h"
#include "TempFolder.h"
#include "TestPorts.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

namespace {

// The real window, noting what its status line shows each time the core changes it,
// and taking error boxes without blocking.
class TRecordingWindow : public TQtUpdateWindow {
public:
    struct TStatusLine {
        QString text;
        QColor colour;
        int paintsSoFar; // of the status line since the window was shown
    };
    struct TShownError {
        std::string message;
        TStatusLine statusLine; // as it stood while the box was up
    };

    explicit TRecordingWindow(TCOMPort& port) : TQtUpdateWindow(port)
    {
        SetErrorHook([this](const std::string& message) { errors.push_back({message, Now()}); });
        lbPrompt->installEventFilter(&FPaints);
    }

    TStatusLine Now() const
    {
        return {lbPrompt->text(), lbPrompt->palette().color(QPalette::Window), FPaints.count};
    }

    void SetPrompt(const std::string& text) override
    {
        TQtUpdateWindow::SetPrompt(text);
        statusLines.push_back(Now());
        if (onPrompt)
            onPrompt(text);
    }
    void SetPromptColour(TPromptColour colour) override
    {
        TQtUpdateWindow::SetPromptColour(colour);
        statusLines.push_back(Now());
    }

    std::vector<QString> Texts() const
    {
        std::vector<QString> texts;
        for (const auto& s : statusLines)
            texts.push_back(s.text);
        return texts;
    }

    std::vector<TStatusLine> statusLines;
    std::vector<TShownError> errors;
    std::function<void(const std::string&)> onPrompt;

private:
    struct TPaintCounter : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                ++count;
            return false;
        }
    } FPaints;
};

const QColor Red(255, 0, 0);
const QColor Lime(0, 255, 0);

} // namespace

class TWindowSimTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { ClassicLook::Apply(*qApp); }
    void init();
    void cleanup();

    void versionButtonShowsTheHCsVersions();
    void updateShowsProgressAndEndsOnLime();
    void refusedEraseIsRedWhileTheErrorShows();
    void aPulledCableIsSaidUnderTheFailureText();
    void closingMidUpdateEndsAfterTheFailureReport();
    void closingDuringTheEraseEndsAtTheFirstAcknowledgement();
    void clicksDuringAnOperationAreIgnored();

private:
    bool StartHC(const std::vector<std::string>& options = {});
    // A hardware-3 image that keeps the run short: half the program blocks and the
    // whole database are blank, so only their segment selects go on the wire.
    QString WriteImage();
    void ClickUpdateWith(const QString& image);
    // The click returns at once and the operation runs on: waits for its end.
    bool WaitForTheOperation(int milliseconds = 120000);

    TempFolder FFiles{"quorvel-qt-sim"};
    std::optional<TestPorts> FPorts;
    std::optional<SimHC> FHC;
    TCOMPort FPort;
    std::optional<TRecordingWindow> FWindow;
    TRecordingWindow& W() { return *FWindow; }
    QColor ButtonFace() const { return QApplication::palette().color(QPalette::Button); }
};

void TWindowSimTest::init()
{
    FPorts.emplace();
    FHC.emplace();
    FWindow.emplace(FPort);
    W().show();
    QVERIFY(QTest::qWaitForWindowExposed(&W()));
}

void TWindowSimTest::cleanup()
{
    FWindow.reset();
    FPort.Close();
    FHC.reset();
    FPorts.reset();
}

bool TWindowSimTest::StartHC(const std::vector<std::string>& options)
{
    const auto started = FHC->Start(FPorts->LinkFor(7), options);
    if (!started)
        qWarning("%s", started.message());
    return static_cast<bool>(started);
}

QString TWindowSimTest::WriteImage()
{
    ImageSpec wanted;
    wanted.hardware = 3;
    wanted.program = TImageFill::Half;
    wanted.database = TImageFill::Blank;
    const std::string path = FFiles / "update.QVF";
    std::string error;
    if (!WriteSyntheticImage(path, wanted, &error))
        qWarning("%s", error.c_str());
    return QString::fromStdString(path);
}

void TWindowSimTest::ClickUpdateWith(const QString& image)
{
    QTest::keyClicks(W().ePGMFileName, image);
    QVERIFY(W().btPGMLoad->isEnabled());
    QTest::mouseClick(W().btPGMLoad, Qt::LeftButton);
}

bool TWindowSimTest::WaitForTheOperation(int milliseconds)
{
    QSignalSpy ended(&W(), &TQtUpdateWindow::OperationDone);
    return !W().Core().Busy() || ended.wait(milliseconds);
}

void TWindowSimTest::versionButtonShowsTheHCsVersions()
{
    QVERIFY(StartHC());
    W().SetPromptColour(TPromptColour::Lime); // as a finished update leaves it

    QTest::mouseClick(W().btVersion, Qt::LeftButton);
    QVERIFY(W().Core().Busy()); // the click returned while the operation runs
    QVERIFY(!W().btVersion->isEnabled());
    QVERIFY(WaitForTheOperation());

    QCOMPARE(W().lbPrompt->text(), QStringLiteral("Hardware:3.02   Firmware:4.12   Database:2.07"));
    QCOMPARE(W().lbPrompt->palette().color(QPalette::Window), ButtonFace());
    QVERIFY(W().errors.empty());
    // The scan found the HC at COM7 and keeps to it from now on.
    QVERIFY(!W().cbAutoSelectCOMPort->isChecked());
    QCOMPARE(W().cbPort->currentText(), QStringLiteral("COM7"));
    QVERIFY(!W().cbPort->isEnabled());
    QVERIFY(W().btVersion->isEnabled());
    QVERIFY(W().btSelectPGMFile->isEnabled());
}

void TWindowSimTest::updateShowsProgressAndEndsOnLime()
{
    QVERIFY(StartHC());
    const QString image = WriteImage();
    ClickUpdateWith(image);
    QVERIFY(WaitForTheOperation());

    QVERIFY2(W().errors.empty(), W().errors.empty() ? "" : W().errors.front().message.c_str());
    const auto texts = W().Texts();
    QVERIFY(!texts.empty());
    QCOMPARE(texts.back(), QString::fromLatin1(Msg::Complete));
    QCOMPARE(W().lbPrompt->text(), QString::fromLatin1(Msg::Complete));
    QCOMPARE(W().lbPrompt->palette().color(QPalette::Window), Lime);

    // Percentages, never going back, with "Erasing flash ROM" shown before the
    // program region's.
    const QRegularExpression percent(QStringLiteral("^\\d+[.,]\\d\\d%$"));
    double last = -1;
    int percentagesAfterErase = 0;
    bool erasing = false;
    for (const QString& t : texts) {
        if (t == QLatin1String(Msg::Erasing))
            erasing = true;
        if (!percent.match(t).hasMatch())
            continue;
        const double value = QString(t).replace(',', '.').chopped(1).toDouble();
        QVERIFY2(value >= last, qPrintable(t));
        last = value;
        percentagesAfterErase += erasing ? 1 : 0;
    }
    QVERIFY(erasing);
    QVERIFY(percentagesAfterErase > 1);
    QVERIFY(last > 0 && last <= 100);

    // The status line was repainted while the update ran, not only at its end.
    const auto firstPercentage = std::find_if(W().statusLines.begin(), W().statusLines.end(),
                                              [&](const auto& s) { return percent.match(s.text).hasMatch(); });
    QVERIFY(firstPercentage != W().statusLines.end());
    QVERIFY2(W().statusLines.back().paintsSoFar > firstPercentage->paintsSoFar,
             qPrintable(QStringLiteral("%1 paints").arg(W().statusLines.back().paintsSoFar)));
    QVERIFY(W().btPGMLoad->isEnabled());
}

// With the real modal box: while it is up, its own event loop runs, yet the status
// line stays red and the controls stay disabled until OK; then the line is cleared
// and the controls come back.
void TWindowSimTest::refusedEraseIsRedWhileTheErrorShows()
{
    QVERIFY(StartHC({"--fault", "wrong@E3"})); // the erase of segment 2
    W().SetErrorHook({});
    QString boxText;
    QColor colourUnderBox;
    bool updateEnabledUnderBox = true;
    QTimer lookForTheBox;
    connect(&lookForTheBox, &QTimer::timeout, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !boxText.isEmpty())
            return;
        boxText = box->text();
        // Let the box's loop run a while: whatever is queued behind it must wait.
        QTimer::singleShot(300, box, [&, box] {
            colourUnderBox = W().lbPrompt->palette().color(QPalette::Window);
            updateEnabledUnderBox = W().btPGMLoad->isEnabled() || W().btVersion->isEnabled();
            box->accept();
        });
    });
    lookForTheBox.start(20);
    ClickUpdateWith(WriteImage());
    QVERIFY(WaitForTheOperation());

    QCOMPARE(boxText, QString::fromLatin1(Msg::UpdateFailed));
    QCOMPARE(colourUnderBox, Red);
    QVERIFY(!updateEnabledUnderBox);

    QCOMPARE(W().lbPrompt->text(), QString());
    QCOMPARE(W().lbPrompt->palette().color(QPalette::Window), ButtonFace());
    for (QWidget* w : {static_cast<QWidget*>(W().btPGMLoad), static_cast<QWidget*>(W().btVersion),
                       static_cast<QWidget*>(W().btSelectPGMFile), static_cast<QWidget*>(W().ePGMFileName),
                       static_cast<QWidget*>(W().cbUpdateDB)})
        QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));
}

// The failure box keeps its text; the cause goes below it.
void TWindowSimTest::aPulledCableIsSaidUnderTheFailureText()
{
    QVERIFY(StartHC({"--fault", "vanish@E3"}));
    ClickUpdateWith(WriteImage());
    QVERIFY(WaitForTheOperation());

    QCOMPARE(W().errors.size(), size_t{1});
    const std::string& shown = W().errors[0].message;
    const std::string head = std::string(Msg::UpdateFailed) + "\n\nCOM7 went away";
    QVERIFY2(shown.rfind(head, 0) == 0, shown.c_str());
    QVERIFY2(shown.find("Plug it back in, then run the same update again.") != std::string::npos, shown.c_str());
    QCOMPARE(W().errors[0].statusLine.colour, Red);
    QVERIFY(!W().lbPoorPort->isVisible());
}

void TWindowSimTest::closingMidUpdateEndsAfterTheFailureReport()
{
    QVERIFY(StartHC());
    QSignalSpy finished(&W(), &TQtUpdateWindow::Finished);
    int finishedAtError = -1;
    W().SetErrorHook([&](const std::string& message) {
        W().errors.push_back({message, W().Now()});
        finishedAtError = static_cast<int>(finished.count());
    });
    // Close as soon as the program region is being written.
    bool erased = false;
    bool closed = false;
    W().onPrompt = [&](const std::string& text) {
        erased = erased || text == Msg::Erasing;
        if (erased && !closed && !text.empty() && text.back() == '%')
            closed = W().close();
    };

    ClickUpdateWith(WriteImage());
    QVERIFY(finished.wait(60000));

    QVERIFY(closed);
    QVERIFY(W().Core().Quit());
    QCOMPARE(W().errors.size(), size_t(1));
    QCOMPARE(W().errors[0].message, std::string(Msg::UpdateFailed));
    QCOMPARE(finishedAtError, 0); // the update was still running then
    QCOMPARE(finished.count(), 1);
    QVERIFY(W().Texts().back() != QLatin1String(Msg::Complete));
}

// Closing the window is seen only by the wait for an acknowledgement: the erase pass
// under way runs to its end (all six program segments), and the update gives up at
// the status of the first chunk it programs after it.
void TWindowSimTest::closingDuringTheEraseEndsAtTheFirstAcknowledgement()
{
    QVERIFY(StartHC({"--erase-ms", "50"}));
    QSignalSpy finished(&W(), &TQtUpdateWindow::Finished);
    bool closed = false;
    W().onPrompt = [&](const std::string& text) {
        if (text == Msg::Erasing && !closed)
            closed = W().close();
    };
    ClickUpdateWith(WriteImage());
    QVERIFY(finished.wait(60000));

    QVERIFY(closed);
    QCOMPARE(W().errors.size(), size_t(1));
    QCOMPARE(W().errors[0].message, std::string(Msg::UpdateFailed));
    QVERIFY(FHC->Stop());
    const SimSummary summary = FHC->Summary();
    QCOMPARE(summary.Int("commands.E"), 6);
    // The three entries in segment 0, then the one chunk whose status was given up.
    QCOMPARE(summary.Int("commands.P"), 4);
    QCOMPARE(summary.Int("commands.D"), 4);
}

// The link runs while the action controls are still enabled: a second click then,
// on either button or on Browse, does nothing, and the update goes on alone.
void TWindowSimTest::clicksDuringAnOperationAreIgnored()
{
    QVERIFY(StartHC({"--reply-delay-ms", "300"})); // time to click during the link
    bool dialogRan = false;
    W().SetOpenDialogHook([&](std::string&) { return dialogRan = true; });
    bool clickedDuringLink = false;
    W().onPrompt = [&](const std::string& text) {
        if (text != Msg::Trying || clickedDuringLink)
            return;
        clickedDuringLink = W().btVersion->isEnabled() && W().btPGMLoad->isEnabled();
        W().btVersion->click();
        W().btPGMLoad->click();
        W().btSelectPGMFile->click();
    };
    ClickUpdateWith(WriteImage());
    QVERIFY(WaitForTheOperation());

    QVERIFY(clickedDuringLink);
    QVERIFY(!dialogRan);
    QVERIFY2(W().errors.empty(), W().errors.empty() ? "" : W().errors.front().message.c_str());
    QCOMPARE(W().lbPrompt->text(), QString::fromLatin1(Msg::Complete));
    QVERIFY(!W().Texts().empty());
    for (const QString& t : W().Texts())
        QVERIFY2(!t.startsWith(QLatin1String("Hardware:")), qPrintable(t));
    // One link and one update on the line: a single identify answered.
    QVERIFY(FHC->Stop());
    QCOMPARE(FHC->Summary().Int("commands.I"), 1);
}

QTEST_MAIN(TWindowSimTest)
#include "WindowSimTest.moc"
