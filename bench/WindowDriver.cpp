// quorvel-bench-window: the loader's Qt window, started as quorvel-loader starts it,
// and driven the way a user would drive it: the image's name typed in, the port
// chosen, Update clicked. It exists only for the benchmark; the product's window reads
// no arguments and has no such hooks.
//
//   quorvel-bench-window [--no-enforce-db] IMAGE PORT   one whole update
//   quorvel-bench-window --ready                         open, first paint, quit
//   quorvel-bench-window --idle-wait SECS                a wait that nothing answers,
//                                                        on a worker, the window live
//
// Prints on stdout, times on the monotonic clock in seconds:
//   painted T            the first frame of the window is painted
//   update T0 T1 CPU W   Update clicked at T0, the update ended and shown at T1; the
//                        process's CPU seconds (both threads) between the two, and
//                        those of the window's own thread (W)
//   outcome done|failed  error MESSAGE (for every error box the core showed)
//   idle CPU WALL RESULT partial CPU WALL RESULT
#include "ClassicLook.h"
#include "ControlNamed.h"
#include "link/SerialPort.h"
#include "ExecSupport.h"
#include "protocol/HCProtocol.h"
#include "QuietPty.h"
#include "QtUpdateWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QMetaObject>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <thread>

using namespace quorvel;

namespace {

using ExecSupport::monotonicSecs;

double threadCpuSecs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Calls `then` once, after the window's first paint has gone through.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(std::function<void()> then) : m_then(std::move(then)) {}
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            // Queued: the paint event and the frame's other paints finish first.
            QTimer::singleShot(0, this, [this] {
                std::printf("painted %.6f\n", monotonicSecs());
                m_then();
            });
        }
        return false;
    }

private:
    std::function<void()> m_then;
    bool m_seen = false;
};

// The user's steps: the image name typed, a fixed port chosen, Update clicked. The
// click returns at once; the update runs on the window's worker and `ended` is
// called on the window's thread once it has ended and all it reported is shown.
void runUpdate(QtUpdateWindow& window, const std::string& image, const std::string& port, bool enforceDB,
               std::function<void()> ended)
{
    window.setErrorHook([](const std::string& message) { std::printf("error %s\n", message.c_str()); });
    window.setText(Control::ImagePath, image);
    window.core().onImagePathEdited();
    auto* autoDetect = controlNamed<QCheckBox>(window, "cbAutoSelectCOMPort");
    if (autoDetect->isChecked())
        autoDetect->click();
    window.setText(Control::PortBox, port);
    auto* enforceDatabase = controlNamed<QCheckBox>(window, "cbUpdateDB");
    if (enforceDatabase->isChecked() != enforceDB)
        enforceDatabase->click();

    const double clicked = monotonicSecs();
    const double cpuAtClick = processCpuSecs();
    const double threadCpuAtClick = threadCpuSecs();
    QObject::connect(&window, &QtUpdateWindow::operationDone, &window,
                     [&window, clicked, cpuAtClick, threadCpuAtClick, ended] {
                         std::printf("update %.6f %.6f %.6f %.6f\n", clicked, monotonicSecs(),
                                     processCpuSecs() - cpuAtClick, threadCpuSecs() - threadCpuAtClick);
                         std::printf("outcome %s\n", window.core().lastOutcome() == Outcome::Done ? "done" : "failed");
                         ended();
                     });
    controlNamed<QPushButton>(window, "btPGMLoad")->click();
}

// A wait for a reply that never comes, on the worker as the window's operations wait,
// while the window's thread runs its event loop. Prints the process's CPU and wall
// time; `ended` is called on the window's thread afterwards.
void runIdleWait(QObject& window, SerialPort& port, QuietPty& pty, double seconds, std::function<void()> ended)
{
    if (!port.open(pty.slavePath(), 115200)) {
        std::printf("error cannot open %s\n", pty.slavePath().c_str());
        ended();
        return;
    }
    std::thread([&window, &port, &pty, seconds, ended] {
        HCProtocol protocol(port);
        auto measure = [&](const char* name, int32_t count) {
            const double cpu = processCpuSecs();
            const double wall = monotonicSecs();
            const bool got = protocol.waitForBytes(count, seconds) == HCFailure::None;
            std::printf("%s %.6f %.6f %s\n", name, processCpuSecs() - cpu, monotonicSecs() - wall,
                        got ? "true" : "false");
        };
        measure("idle", 1);
        const uint8_t first = 'E';
        pty.send(&first, 1);
        measure("partial", 2);
        port.close();
        QMetaObject::invokeMethod(&window, ended, Qt::QueuedConnection);
    }).detach();
}

} // namespace

int main(int argc, char** argv)
{
    // As quorvel-loader's main does, in the same order.
    QApplication app(argc, argv);
    ClassicLook::apply(app);
    app.setQuitOnLastWindowClosed(false);

    enum { Update, Ready, IdleWait } mode = Update;
    bool enforceDB = true;
    double waitSecs = 5.0;
    std::string image, portName;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--ready") == 0)
            mode = Ready;
        else if (std::strcmp(argv[i], "--idle-wait") == 0 && i + 1 < argc)
            mode = IdleWait, waitSecs = std::stod(argv[++i]);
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

    QuietPty pty;
    std::string error;
    if (mode == IdleWait && !pty.open(error)) {
        std::fprintf(stderr, "quorvel-bench-window: %s\n", error.c_str());
        return 1;
    }
    SerialPort port;
    QtUpdateWindow window(port);
    QObject::connect(&window, &QtUpdateWindow::finished, &app, &QCoreApplication::quit);
    auto end = [&] {
        std::fflush(stdout);
        window.close(); // Finished, and the program ends
    };
    FirstPaint firstPaint([&] {
        if (mode == Update)
            runUpdate(window, image, portName, enforceDB, end);
        else if (mode == IdleWait)
            runIdleWait(window, port, pty, waitSecs, end);
        else
            end();
    });
    window.installEventFilter(&firstPaint);
    window.centreOnScreen();
    window.show();
    const int status = app.exec();
    if (status != 0)
        return 1;
    return mode != Update || window.core().lastOutcome() == Outcome::Done ? 0 : 1;
}
