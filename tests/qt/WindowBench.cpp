// quorvel-qt-bench: prints the figures the window is held to, asserts nothing.
//   how long the window takes to open: from process start, and from construction,
//   until its first paint is done (target: under 300 ms). The window's CPU during an
//   update is measured by bench/ (quorvel-bench-window).
// Run it on the platform to be measured: QT_QPA_PLATFORM=offscreen, or under Xvfb.
#include "ClassicLook.h"
#include "link/SerialPort.h"
#include "QtUpdateWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPaintEvent>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <time.h>
#include <unistd.h>

using namespace quorvel;

namespace {

// Seconds since this process started, from its start time in /proc (clock ticks since
// boot) and the boot-time clock.
double secondsSinceProcessStart()
{
    std::ifstream stat("/proc/self/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Field 22 is the start time; fields after the command name in parentheses.
    std::istringstream rest(all.substr(all.rfind(')') + 2));
    std::string field;
    for (int i = 3; i < 22 && rest >> field; ++i) {
    }
    unsigned long long startTicks = 0;
    rest >> startTicks;
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9 -
           static_cast<double>(startTicks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Counts the window's own paints.
struct FirstPaint : QObject {
    bool painted = false;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

double openWindowMs(SerialPort& port, double* sinceStart)
{
    QElapsedTimer clock;
    clock.start();
    QtUpdateWindow window(port);
    FirstPaint paint;
    window.installEventFilter(&paint);
    window.centreOnScreen();
    window.show();
    while (!paint.painted)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents(); // the controls' paints that follow
    const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    if (sinceStart)
        *sinceStart = secondsSinceProcessStart() * 1000;
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ClassicLook::apply(app);
    std::printf("platform: %s\n", qPrintable(QGuiApplication::platformName()));

    SerialPort port;
    double sinceStart = 0;
    const double first = openWindowMs(port, &sinceStart);
    std::printf(
        "window open, first in this process: %.1f ms from construction to painted; %.0f ms since process start\n",
        first, sinceStart);
    double again = 0;
    constexpr int Repeats = 5;
    for (int i = 0; i < Repeats; ++i)
        again += openWindowMs(port, nullptr);
    std::printf("window open, again (mean of %d): %.1f ms\n", Repeats, again / Repeats);

    return 0;
}
