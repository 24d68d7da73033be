// quorvel-bench-window: the loader's Qt window, started as quorvel-loader starts it,
// and driven the way a user would drive it: the image's name typed in, the port
// chosen, Update clicked. It exists only for the benchmark; the product's window reads
// no arguments and has no such hooks.
//
//   quorvel-bench-window [--no-enforce-db] IMAGE PORT   one whole update
//   quorvel-bench-window --ready                         open, first paint, quit
//   quorvel-bench-window --idle-wait SECS                a wait that nothing answers
//
// Prints on stdout, times on the monotonic clock in seconds:
//   painted T            the first frame of the window is painted
//   update T0 T1         Update clicked at T0, its handler returned at T1
//   outcome done|failed  error MESSAGE (for every error box the core showed)
//   idle CPU WALL RESULT partial CPU WALL RESULT
#include "ClassicLook.h"
#include "ComPort.h"
#include "ExecSupport.h"
#include "QuietPty.h"
#include "QtUpdateWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using ExecSupport::MonotonicSecs;

// Calls `then` once, after the window's first paint has gone through.
class TFirstPaint : public QObject {
public:
    explicit TFirstPaint(std::function<void()> then) : FThen(std::move(then)) {}
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !FSeen) {
            FSeen = true;
            // Queued: the paint event and the frame's other paints finish first.
            QTimer::singleShot(0, this, [this] {
                std::printf("painted %.6f\n", MonotonicSecs());
                FThen();
            });
        }
        return false;
    }

private:
    std::function<void()> FThen;
    bool FSeen = false;
};

// The user's steps: the image name typed, a fixed port chosen, Update clicked.
void RunUpdate(TQtUpdateWindow& window, const std::string& image, const std::string& port, bool enforceDB)
{
    window.SetErrorHook([](const std::string& message) { std::printf("error %s\n", message.c_str()); });
    window.SetText(TControl::ePGMFileName, image);
    window.Core().ePGMFileNameChange();
    if (window.cbAutoSelectCOMPort->isChecked())
        window.cbAutoSelectCOMPort->click();
    window.SetText(TControl::cbPort, port);
    if (window.cbUpdateDB->isChecked() != enforceDB)
        window.cbUpdateDB->click();

    const double clicked = MonotonicSecs();
    window.btPGMLoad->click(); // runs the whole update inside, as a real click does
    const double returned = MonotonicSecs();
    std::printf("update %.6f %.6f\n", clicked, returned);
    std::printf("outcome %s\n", window.Core().LastOutcome() == TfUpdate::TOutcome::Done ? "done" : "failed");
}

void MeasureWait(TQtUpdateWindow& window, const char* name, int32_t count, float seconds)
{
    const double cpu = ProcessCpuSecs();
    const double wall = MonotonicSecs();
    const bool got = window.Core().WaitResponse(count, seconds);
    std::printf("%s %.6f %.6f %s\n", name, ProcessCpuSecs() - cpu, MonotonicSecs() - wall, got ? "true" : "false");
}

void RunIdleWait(TQtUpdateWindow& window, TCOMPort& port, TQuietPty& pty, float seconds)
{
    port.DeviceName = pty.SlavePath();
    port.BaudRate = 115200;
    if (!port.Open()) {
        std::printf("error cannot open %s\n", pty.SlavePath().c_str());
        return;
    }
    MeasureWait(window, "idle", 1, seconds);
    const uint8_t first = 'E';
    pty.Send(&first, 1);
    MeasureWait(window, "partial", 2, seconds);
    port.Close();
}

} // namespace

int main(int argc, char** argv)
{
    // As quorvel-loader's main does, in the same order.
    QApplication app(argc, argv);
    ClassicLook::Apply(app);
    app.setQuitOnLastWindowClosed(false);

    enum { Update, Ready, IdleWait } mode = Update;
    bool enforceDB = true;
    float waitSecs = 5.0f;
    std::string image, portName;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--ready") == 0)
            mode = Ready;
        else if (std::strcmp(argv[i], "--idle-wait") == 0 && i + 1 < argc)
            mode = IdleWait, waitSecs = std::stof(argv[++i]);
        else if (std::strcmp(argv[i], "--no-enforce-db") == 0)
            enforceDB = false;
        else if (image.empty())
            image = argv[i];
        else
            portName = argv[i];
    }
    if (mode == Update && portName.empty()) {
        std::fprintf(stderr, "usage: quorvel-bench-window [--no-enforce-db] IMAGE PORT | --ready | --idle-wait SECS\n");
        return 2;
    }

    TQuietPty pty;
    std::string error;
    if (mode == IdleWait && !pty.Open(error)) {
        std::fprintf(stderr, "quorvel-bench-window: %s\n", error.c_str());
        return 1;
    }
    TCOMPort& port = HCPort;
    TQtUpdateWindow fUpdate(port);
    QObject::connect(&fUpdate, &TQtUpdateWindow::Finished, &app, &QCoreApplication::quit);
    TFirstPaint firstPaint([&] {
        if (mode == Update)
            RunUpdate(fUpdate, image, portName, enforceDB);
        else if (mode == IdleWait)
            RunIdleWait(fUpdate, port, pty, waitSecs);
        std::fflush(stdout);
        fUpdate.close(); // Finished, and the program ends
    });
    fUpdate.installEventFilter(&firstPaint);
    fUpdate.CentreOnScreen();
    fUpdate.show();
    const int status = app.exec();
    if (status != 0)
        return 1;
    return mode != Update || fUpdate.Core().LastOutcome() == TfUpdate::TOutcome::Done ? 0 : 1;
}
