// How the core's long operations keep the window alive: pumping pending events, and
// sleeping on the port (looking at the window every few milliseconds) or, without a
// port, on the event dispatcher until the window or a timer has something.
#include "ComPort.h"
#include "QtUpdateWindow.h"

#include <QCoreApplication>
#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <memory>
#include <poll.h>
#include <thread>

void TQtUpdateWindow::ProcessMessages()
{
    // The core asks for this after every 128-byte step, hundreds of times a second
    // over erased chunks; a look at the window every PumpIntervalNs is as responsive
    // to the user and costs a fraction. The sleeping waits handle events in any case.
    if (FPumped.isValid() && FPumped.nsecsElapsed() < PumpIntervalNs)
        return;
    FPumped.start();
    ShowPendingProgress();
    // Also runs the paints that setText and setPalette have asked for, so progress and
    // the status colour show during a long operation.
    QCoreApplication::processEvents();
}

void TQtUpdateWindow::WaitForEvents(TCOMPort* port, int milliseconds)
{
    ShowPendingProgress(); // one that has waited long enough shows before the sleep

    if (milliseconds <= 0) {
        ProcessMessages();
        return;
    }
    QElapsedTimer slept;
    slept.start();
    const qint64 limitNs = milliseconds * 1'000'000LL;
    bool sleptInLoop = false;
    if (FWaitDepth > 0) {
        sleptInLoop = NestedWait(port, milliseconds) == 0;
    } else {
        if (port && port->PollDescriptor() >= 0) {
            if (WatchPortAndWindow(*port, limitNs, slept))
                return;
            // The device hung up and stays "readable" for ever: sleep out the rest
            // watching the window only, or the caller's poll would spin.
            port = nullptr;
        }
        const int left = static_cast<int>((limitNs - slept.nsecsElapsed() + 999'999) / 1'000'000);
        if (left <= 0)
            return;
        ++FWaitDepth;
        sleptInLoop = SleepOnDispatcher(left);
        FWaitTimer.stop();
        --FWaitDepth;
    }
    // Once the application has been told to quit the event loops no longer sleep;
    // sleep out the rest in plain sleeps, so the wait loop above us does not spin.
    if (!sleptInLoop) {
        const int left = milliseconds - static_cast<int>(slept.elapsed());
        if (left <= 0)
            return;
        if (port)
            port->WaitForInput(left);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(left));
    }
}

// Watched on its own, the port wakes the wait as fast as a plain poll does; a wake-up
// through the event dispatcher takes tens of microseconds longer, on every reply. The
// window is looked at every WatchPumpIntervalNs meanwhile.
bool TQtUpdateWindow::WatchPortAndWindow(TCOMPort& port, qint64 limitNs, const QElapsedTimer& slept)
{
    for (;;) {
        const qint64 leftNs = limitNs - slept.nsecsElapsed();
        if (leftNs <= 0)
            return true;
        const qint64 sincePump = FPumped.isValid() ? FPumped.nsecsElapsed() : WatchPumpIntervalNs;
        if (sincePump >= WatchPumpIntervalNs) {
            ++FWaitDepth; // a wait started by an event handled here gets a loop of its own
            FPumped.start();
            QCoreApplication::processEvents();
            --FWaitDepth;
            ShowPendingProgress();
            continue;
        }
        switch (WatchPort(port, std::min(leftNs, WatchPumpIntervalNs - sincePump))) {
        case TPortWatch::Input: return true;
        case TPortWatch::HungUp: return false;
        case TPortWatch::Nothing: break;
        }
    }
}

TQtUpdateWindow::TPortWatch TQtUpdateWindow::WatchPort(TCOMPort& port, qint64 nanoseconds)
{
    const int descriptor = port.PollDescriptor();
    pollfd watched{descriptor, POLLIN, 0};
    const int milliseconds = static_cast<int>((nanoseconds + 999'999) / 1'000'000);
    if (poll(&watched, 1, milliseconds) <= 0 || !(watched.revents & (POLLIN | POLLHUP | POLLERR)))
        return TPortWatch::Nothing;
    // A hung-up device reads as readable with nothing in it.
    return port.NewInputCount() > 0 ? TPortWatch::Input : TPortWatch::HungUp;
}

bool TQtUpdateWindow::SleepOnDispatcher(int milliseconds)
{
    if (milliseconds <= 0)
        return true;
    if (!FWaitTimer.property("quorvelConnected").toBool()) {
        FWaitTimer.setSingleShot(true);
        FWaitTimer.setTimerType(Qt::PreciseTimer);
        connect(&FWaitTimer, &QTimer::timeout, this, [this] { FWaitOver = true; });
        FWaitTimer.setProperty("quorvelConnected", true);
    }
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher || QCoreApplication::closingDown())
        return false;
    FWaitOver = false;
    FWaitTimer.start(milliseconds);
    // Handles the window's events as they come, and sleeps in between until the timer
    // ends the wait.
    int idleRounds = 0;
    while (!FWaitOver) {
        const bool handled = dispatcher->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        // A dispatcher that keeps returning with nothing handled no longer sleeps.
        idleRounds = handled ? 0 : idleRounds + 1;
        if (idleRounds > 3 && !FWaitOver)
            return false;
    }
    // The window's events were handled just now: the pump the core asks for next,
    // between a reply and its next command, can wait its interval.
    FPumped.start();
    return true;
}

// A wait inside a wait (a window event handled by the outer one started another):
// a local event loop of its own, so the outer wait's timer and flag stay untouched.
int TQtUpdateWindow::NestedWait(TCOMPort* port, int milliseconds)
{
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    std::unique_ptr<QSocketNotifier> input;
    if (port && port->PollDescriptor() >= 0) {
        input = std::make_unique<QSocketNotifier>(port->PollDescriptor(), QSocketNotifier::Read);
        connect(input.get(), &QSocketNotifier::activated, &loop, &QEventLoop::quit);
    }
    timer.start(milliseconds);
    int result = loop.exec();
    if (input && result == 0 && timer.isActive() && port->NewInputCount() <= 0) {
        input->setEnabled(false); // hung up: "readable" for ever
        result = loop.exec();
    }
    return result;
}
