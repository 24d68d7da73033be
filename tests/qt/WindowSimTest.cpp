// The window driving the simulated hand control: what the status line shows, in
// which colour, while the version report and updates run, and how closing the window
// mid-update ends the program.
#include "ClassicLook.h"
#include "ControlNamed.h"
#include "link/SerialPort.h"
#include "FlashCheck.h"
#include "messages/Messages.h"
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
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

using namespace quorvel;

namespace {

// The real window, noting what its status line shows each time the core changes it,
// and taking error boxes without blocking.
class RecordingWindow : public QtUpdateWindow {
public:
    struct StatusLine {
        QString text;
        QColor colour;
        int paintsSoFar; // of the status line since the window was shown
    };
    struct ShownErrorBox {
        std::string message;
        StatusLine statusLine; // as it stood while the box was up
    };

    explicit RecordingWindow(SerialPort& port)
        : QtUpdateWindow(port), m_statusLine(controlNamed<QLabel>(*this, "lbPrompt"))
    {
        setErrorHook([this](const std::string& message) { errors.push_back({message, now()}); });
        m_statusLine->installEventFilter(&m_paints);
    }

    QLabel* statusLine() const { return m_statusLine; }
    StatusLine now() const
    {
        return {m_statusLine->text(), m_statusLine->palette().color(QPalette::Window), m_paints.count};
    }

    void setPrompt(const std::string& text) override
    {
        QtUpdateWindow::setPrompt(text);
        statusLines.push_back(now());
        if (onPrompt)
            onPrompt(text);
    }
    void setPromptColour(PromptColour colour) override
    {
        QtUpdateWindow::setPromptColour(colour);
        statusLines.push_back(now());
    }

    std::vector<QString> texts() const
    {
        std::vector<QString> texts;
        for (const auto& s : statusLines)
            texts.push_back(s.text);
        return texts;
    }

    std::vector<StatusLine> statusLines;
    std::vector<ShownErrorBox> errors;
    std::function<void(const std::string&)> onPrompt;

private:
    QLabel* m_statusLine;
    struct PaintCounter : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                ++count;
            return false;
        }
    } m_paints;
};

const QColor Red(255, 0, 0);
const QColor Lime(0, 255, 0);

} // namespace

class WindowSimTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { ClassicLook::apply(*qApp); }
    void init();
    void cleanup();

    void versionButtonShowsTheHCsVersions();
    void updateShowsProgressAndEndsOnLime();
    void refusedEraseIsRedWhileTheErrorShows();
    void aPulledCableIsSaidUnderTheFailureText();
    void closingMidUpdateEndsAfterTheFailureReport();
    void closingDuringTheEraseEndsAtTheFirstAcknowledgement();
    void closingDuringTheScanSendsNothingAfterTheLink();
    void aBadImageIsRefusedBeforeAnyPortIsOpened();
    void aFailedUpdateChecksTheDatabaseBoxAndTheRetryRewritesIt();
    void clicksDuringAnOperationAreIgnored();
    void slowAdapterNoticeGoesWhenTheUpdateEnds();

private:
    bool startHC(const std::vector<std::string>& options = {});
    // A hardware-3 image that keeps the run short: half the program blocks and the
    // whole database are blank, so only their segment selects go on the wire.
    QString writeImage(ImageFill database = ImageFill::Blank);
    // The records of unfinished updates in this test's state folder.
    std::vector<std::string> records() const;
    void clickUpdateWith(const QString& image);
    // The click returns at once and the operation runs on: waits for its end.
    bool waitForTheOperation(int milliseconds = 120000);

    TempFolder m_files{"quorvel-qt-sim"};
    std::string m_stateHome; // this test's XDG_STATE_HOME
    int m_testsRun = 0;
    std::optional<TestPorts> m_ports;
    std::optional<SimHC> m_hc;
    SerialPort m_port;
    std::optional<RecordingWindow> m_window;
    RecordingWindow& W() { return *m_window; }
    QColor buttonFace() const { return QApplication::palette().color(QPalette::Button); }
};

void WindowSimTest::init()
{
    m_ports.emplace();
    m_hc.emplace();
    // The window keeps its record of unfinished updates there: a folder per test.
    m_stateHome = m_files / ("state-" + std::to_string(++m_testsRun));
    qputenv("XDG_STATE_HOME", QByteArray::fromStdString(m_stateHome));
    m_window.emplace(m_port);
    W().show();
    QVERIFY(QTest::qWaitForWindowExposed(&W()));
}

void WindowSimTest::cleanup()
{
    m_window.reset();
    m_port.close();
    m_hc.reset();
    m_ports.reset();
}

bool WindowSimTest::startHC(const std::vector<std::string>& options)
{
    const auto started = m_hc->start(m_ports->linkFor(7), options);
    if (!started)
        qWarning("%s", started.message());
    return static_cast<bool>(started);
}

std::vector<std::string> WindowSimTest::records() const
{
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(m_stateHome + "/quorvel", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        names.push_back(it->path().filename().string());
    return names;
}

QString WindowSimTest::writeImage(ImageFill database)
{
    ImageSpec wanted;
    wanted.hardware = 3;
    wanted.program = ImageFill::Half;
    wanted.database = database;
    const std::string path = m_files / "update.QVF";
    std::string error;
    if (!writeSyntheticImage(path, wanted, &error))
        qWarning("%s", error.c_str());
    return QString::fromStdString(path);
}

void WindowSimTest::clickUpdateWith(const QString& image)
{
    QTest::keyClicks(controlNamed<QLineEdit>(W(), "ePGMFileName"), image);
    QVERIFY(controlNamed<QPushButton>(W(), "btPGMLoad")->isEnabled());
    QTest::mouseClick(controlNamed<QPushButton>(W(), "btPGMLoad"), Qt::LeftButton);
}

bool WindowSimTest::waitForTheOperation(int milliseconds)
{
    QSignalSpy ended(&W(), &QtUpdateWindow::operationDone);
    return !W().core().busy() || ended.wait(milliseconds);
}

void WindowSimTest::versionButtonShowsTheHCsVersions()
{
    QVERIFY(startHC());
    W().setPromptColour(PromptColour::Lime); // as a finished update leaves it

    QTest::mouseClick(controlNamed<QPushButton>(W(), "btVersion"), Qt::LeftButton);
    QVERIFY(W().core().busy()); // the click returned while the operation runs
    QVERIFY(!controlNamed<QPushButton>(W(), "btVersion")->isEnabled());
    QVERIFY(waitForTheOperation());

    QCOMPARE(W().statusLine()->text(), QStringLiteral("Hardware:3.02   Firmware:4.12   Database:2.07"));
    QCOMPARE(W().statusLine()->palette().color(QPalette::Window), buttonFace());
    QVERIFY(W().errors.empty());
    // The scan found the HC at COM7 and keeps to it from now on.
    QVERIFY(!controlNamed<QCheckBox>(W(), "cbAutoSelectCOMPort")->isChecked());
    QCOMPARE(controlNamed<QComboBox>(W(), "cbPort")->currentText(), QStringLiteral("COM7"));
    QVERIFY(!controlNamed(W(), "cbPort")->isEnabled());
    QVERIFY(controlNamed(W(), "btVersion")->isEnabled());
    QVERIFY(controlNamed(W(), "btSelectPGMFile")->isEnabled());
}

void WindowSimTest::updateShowsProgressAndEndsOnLime()
{
    QVERIFY(startHC());
    const QString image = writeImage();
    clickUpdateWith(image);
    QVERIFY(waitForTheOperation());

    QVERIFY2(W().errors.empty(), W().errors.empty() ? "" : W().errors.front().message.c_str());
    const auto texts = W().texts();
    QVERIFY(!texts.empty());
    QCOMPARE(texts.back(), QString::fromLatin1(Msg::Complete));
    QCOMPARE(W().statusLine()->text(), QString::fromLatin1(Msg::Complete));
    QCOMPARE(W().statusLine()->palette().color(QPalette::Window), Lime);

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
    QVERIFY(controlNamed<QPushButton>(W(), "btPGMLoad")->isEnabled());
}

// With the real modal box: while it is up, its own event loop runs, yet the status
// line stays red and the controls stay disabled until OK; then the line is cleared
// and the controls come back.
void WindowSimTest::refusedEraseIsRedWhileTheErrorShows()
{
    QVERIFY(startHC({"--fault", "wrong@E3"})); // the erase of segment 2
    W().setErrorHook({});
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
            colourUnderBox = W().statusLine()->palette().color(QPalette::Window);
            updateEnabledUnderBox =
                controlNamed(W(), "btPGMLoad")->isEnabled() || controlNamed(W(), "btVersion")->isEnabled();
            box->accept();
        });
    });
    lookForTheBox.start(20);
    clickUpdateWith(writeImage());
    QVERIFY(waitForTheOperation());

    QCOMPARE(boxText, QString::fromLatin1(Msg::UpdateFailed));
    QCOMPARE(colourUnderBox, Red);
    QVERIFY(!updateEnabledUnderBox);

    QCOMPARE(W().statusLine()->text(), QString());
    QCOMPARE(W().statusLine()->palette().color(QPalette::Window), buttonFace());
    for (QWidget* w :
         {controlNamed(W(), "btPGMLoad"), controlNamed(W(), "btVersion"), controlNamed(W(), "btSelectPGMFile"),
          controlNamed(W(), "ePGMFileName"), controlNamed(W(), "cbUpdateDB")})
        QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));
}

// The failure box keeps its text; the cause goes below it.
void WindowSimTest::aPulledCableIsSaidUnderTheFailureText()
{
    QVERIFY(startHC({"--fault", "vanish@E3"}));
    clickUpdateWith(writeImage());
    QVERIFY(waitForTheOperation());

    QCOMPARE(W().errors.size(), size_t{1});
    const std::string& shown = W().errors[0].message;
    const std::string head = std::string(Msg::UpdateFailed) + "\n\nCOM7 went away";
    QVERIFY2(shown.rfind(head, 0) == 0, shown.c_str());
    QVERIFY2(shown.find("Plug it back in, then run the same update again.") != std::string::npos, shown.c_str());
    QCOMPARE(W().errors[0].statusLine.colour, Red);
    QVERIFY(!controlNamed<QLabel>(W(), "lbPoorPort")->isVisible());
}

void WindowSimTest::closingMidUpdateEndsAfterTheFailureReport()
{
    QVERIFY(startHC());
    QSignalSpy finished(&W(), &QtUpdateWindow::finished);
    int finishedAtError = -1;
    W().setErrorHook([&](const std::string& message) {
        W().errors.push_back({message, W().now()});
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

    clickUpdateWith(writeImage());
    QVERIFY(finished.wait(60000));

    QVERIFY(closed);
    QVERIFY(W().core().quit());
    QCOMPARE(W().errors.size(), size_t(1));
    QCOMPARE(W().errors[0].message, std::string(Msg::UpdateFailed));
    QCOMPARE(finishedAtError, 0); // the update was still running then
    QCOMPARE(finished.count(), 1);
    QVERIFY(W().texts().back() != QLatin1String(Msg::Complete));
}

// Closing the window is seen only by the wait for an acknowledgement: the erase pass
// under way runs to its end (all six program segments), and the update gives up at
// the status of the first chunk it programs after it.
void WindowSimTest::closingDuringTheEraseEndsAtTheFirstAcknowledgement()
{
    QVERIFY(startHC({"--erase-ms", "50"}));
    QSignalSpy finished(&W(), &QtUpdateWindow::finished);
    bool closed = false;
    W().onPrompt = [&](const std::string& text) {
        if (text == Msg::Erasing && !closed)
            closed = W().close();
    };
    clickUpdateWith(writeImage());
    QVERIFY(finished.wait(60000));

    QVERIFY(closed);
    QCOMPARE(W().errors.size(), size_t(1));
    QCOMPARE(W().errors[0].message, std::string(Msg::UpdateFailed));
    QVERIFY(m_hc->stop());
    const SimSummary summary = m_hc->summary();
    QCOMPARE(summary.integer("commands.E"), 6);
    // The three entries in segment 0, then the one chunk whose status was given up.
    QCOMPARE(summary.integer("commands.P"), 4);
    QCOMPARE(summary.integer("commands.D"), 4);
}

// Closed during the auto-detect scan: the scan runs to its end and finds the HC, but
// nothing goes to it after the identify, and the window goes without a failure box.
void WindowSimTest::closingDuringTheScanSendsNothingAfterTheLink()
{
    QVERIFY(startHC({"--reply-delay-ms", "300"})); // the identify's answer takes a while
    QSignalSpy finished(&W(), &QtUpdateWindow::finished);
    bool closed = false;
    W().onPrompt = [&](const std::string& text) {
        if (text == Msg::Trying && !closed)
            closed = W().close();
    };
    clickUpdateWith(writeImage());
    QVERIFY(finished.wait(60000));

    QVERIFY(closed);
    QVERIFY2(W().errors.empty(), W().errors.empty() ? "" : W().errors.front().message.c_str());
    QCOMPARE(W().core().lastOutcome(), Outcome::Closed);
    QVERIFY(m_hc->stop());
    std::vector<std::string> commands;
    for (const SimEvent& event : m_hc->record())
        if (event.kind == "cmd")
            commands.push_back(event.text);
    QCOMPARE(commands, std::vector<std::string>{"I"});
    QVERIFY(records().empty());
}

// An image that cannot be right whatever HC is behind the port is refused at the
// click, with the message the window always gave for it: the HC behind COM7 sees no
// open and no byte, and the port box keeps auto-detect on.
void WindowSimTest::aBadImageIsRefusedBeforeAnyPortIsOpened()
{
    const struct {
        const char* name;
        std::optional<ImageSpec> image; // none: nothing is written at the path
        bool folder;
        const char* message;
    } cases[] = {
        {"missing", std::nullopt, false, Msg::FileOpenError},
        {"a folder", std::nullopt, true, Msg::FileOpenError},
        {"too short for the header", ImageSpec{.size = 0x7FFF1}, false, Msg::CannotRead},
        {"one byte short", ImageSpec{.size = 0x100000 - 1}, false, Msg::NotValidFile},
    };
    for (const auto& c : cases) {
        cleanup();
        init();
        QVERIFY(startHC());
        const std::string path = m_files / (std::string(c.name) + ".QVF");
        std::string error;
        if (c.image)
            QVERIFY2(writeSyntheticImage(path, *c.image, &error), error.c_str());
        if (c.folder)
            std::filesystem::create_directory(path);
        clickUpdateWith(QString::fromStdString(path));
        QVERIFY(waitForTheOperation());

        QCOMPARE(W().errors.size(), size_t(1));
        QVERIFY2(W().errors[0].message.rfind(c.message, 0) == 0, c.name);
        QCOMPARE(W().core().lastOutcome(), Outcome::ImageRefused);
        const std::vector<QString> texts = W().texts();
        QVERIFY2(std::find(texts.begin(), texts.end(), QString::fromLatin1(Msg::Trying)) == texts.end(), c.name);
        QVERIFY2(controlNamed<QCheckBox>(W(), "cbAutoSelectCOMPort")->isChecked(), c.name);
        QVERIFY(m_hc->stop());
        // Not opened, let alone sent an identify.
        std::string seen;
        for (const SimEvent& event : m_hc->record())
            if (event.kind == "open" || event.kind == "cmd")
                seen += event.what + "; ";
        QVERIFY2(seen.empty(), (std::string(c.name) + ": " + seen).c_str());
        QVERIFY(records().empty());
    }
}

// The run in the window: the HC at database 2.06, the image at 2.07, the cable
// pulled once the database's version stamp is written, so that the HC then reports
// 2.07. The failure leaves "Enforce database update" checked; unchecked again by the
// user, the retry still rewrites the database (the box shows why) and the flash ends
// as the image; the record of the failure stays for the user to forget.
void WindowSimTest::aFailedUpdateChecksTheDatabaseBoxAndTheRetryRewritesIt()
{
    // S36 selects the database's fifth block: the fourth holds the stamp.
    QVERIFY(startHC({"--database", "2.06", "--fault", "vanish@S36", "--reappear-ms", "300"}));
    const QString image = writeImage(ImageFill::Half);
    controlNamed<QCheckBox>(W(), "cbUpdateDB")->setChecked(false);
    clickUpdateWith(image);
    QVERIFY(waitForTheOperation());
    QCOMPARE(W().errors.size(), size_t(1));
    // The failure text, and below it the cause: the device went away.
    const std::string said = W().errors[0].message;
    QVERIFY2(said.rfind(std::string(Msg::UpdateFailed) + "\n\n", 0) == 0 &&
                 said.find(" went away ") != std::string::npos,
             said.c_str());
    QVERIFY(controlNamed<QCheckBox>(W(), "cbUpdateDB")->isChecked());
    QCOMPARE(records().size(), size_t(1));

    QVERIFY(m_hc->waitReappeared());
    controlNamed<QCheckBox>(W(), "cbUpdateDB")->setChecked(false);
    QTest::mouseClick(controlNamed<QPushButton>(W(), "btPGMLoad"), Qt::LeftButton);
    QVERIFY(waitForTheOperation());
    QCOMPARE(W().errors.size(), size_t(1));
    QCOMPARE(W().statusLine()->text(), QString::fromLatin1(Msg::Complete));
    QVERIFY(controlNamed<QCheckBox>(W(), "cbUpdateDB")->isChecked());
    QVERIFY(m_hc->dumpNow());
    ImageSpec wanted{.program = ImageFill::Half, .database = ImageFill::Half};
    const auto held = FlashCheck::holdsImage(m_hc->flash(), makeSyntheticImage(wanted), true);
    QVERIFY2(held, held.message());
    // The record stays: nothing tells that the HC which finished is the one that did not.
    QCOMPARE(records().size(), size_t(1));
}

// The link runs while the action controls are still enabled: a second click then,
// on either button or on Browse, does nothing, and the update goes on alone.
void WindowSimTest::clicksDuringAnOperationAreIgnored()
{
    QVERIFY(startHC({"--reply-delay-ms", "300"})); // time to click during the link
    bool dialogRan = false;
    W().setOpenDialogHook([&](std::string&) { return dialogRan = true; });
    bool clickedDuringLink = false;
    W().onPrompt = [&](const std::string& text) {
        if (text != Msg::Trying || clickedDuringLink)
            return;
        auto* version = controlNamed<QPushButton>(W(), "btVersion");
        auto* update = controlNamed<QPushButton>(W(), "btPGMLoad");
        clickedDuringLink = version->isEnabled() && update->isEnabled();
        version->click();
        update->click();
        controlNamed<QPushButton>(W(), "btSelectPGMFile")->click();
    };
    clickUpdateWith(writeImage());
    QVERIFY(waitForTheOperation());

    QVERIFY(clickedDuringLink);
    QVERIFY(!dialogRan);
    QVERIFY2(W().errors.empty(), W().errors.empty() ? "" : W().errors.front().message.c_str());
    QCOMPARE(W().statusLine()->text(), QString::fromLatin1(Msg::Complete));
    QVERIFY(!W().texts().empty());
    for (const QString& t : W().texts())
        QVERIFY2(!t.startsWith(QLatin1String("Hardware:")), qPrintable(t));
    // One link and one update on the line: a single identify answered.
    QVERIFY(m_hc->stop());
    QCOMPARE(m_hc->summary().integer("commands.I"), 1);
}

// An acknowledgement that takes longer than the HC's 5 s shows the notice for as long
// as the wait lasts; the update then fails on a later chunk, and once its box has
// been dismissed the idle window shows no notice any more.
void WindowSimTest::slowAdapterNoticeGoesWhenTheUpdateEnds()
{
    QVERIFY(startHC({"--fault", "late=6000@D5", "--fault", "C@D10"}));
    bool noticeUnderBox = false;
    W().setErrorHook([&](const std::string& message) {
        W().errors.push_back({message, W().now()});
        noticeUnderBox = !controlNamed<QLabel>(W(), "lbPoorPort")->isHidden();
    });
    clickUpdateWith(writeImage());
    QVERIFY(waitForTheOperation());

    QCOMPARE(W().errors.size(), size_t(1));
    QCOMPARE(W().errors[0].message, std::string(Msg::UpdateFailed));
    QVERIFY(noticeUnderBox); // shown at 5 s, and the update went on after the late status
    QVERIFY(controlNamed<QLabel>(W(), "lbPoorPort")->isHidden());
}

QTEST_MAIN(WindowSimTest)
#include "WindowSimTest.moc"
