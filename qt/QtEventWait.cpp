// How the core's long operations keep the window alive: pumping pending events, and
// sleeping on the event dispatcher until the window, the port or a timer has something.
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

QSocketNotifier* TQtUpdateWindow::InputNotifier(int descriptor)
{
    if (descriptor < 0)
        return nullptr;
    auto& notifier = FInputNotifiers[descriptor];
    if (!notifier) {
        notifier = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read);
        // Off between waits: the port may be closed then, and the descriptor with it.
        notifier->setEnabled(false);
        connect(notifier.get(), &QSocketNotifier::activated, this, [this] { FWaitOver = true; });
    }
    return notifier.get();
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
    if (port && FWaitDepth == 0 && port->PollDescriptor() >= 0) {
        // Watched on its own, the port wakes the wait as fast as a plain poll does; a
        // wake-up through the event dispatcher takes tens of microseconds longer, on
        // every reply. The window is looked at every WatchPumpIntervalNs meanwhile.
        const qint64 limitNs = milliseconds * 1'000'000LL;
        for (;;) {
            const qint64 leftNs = limitNs - slept.nsecsElapsed();
            if (leftNs <= 0)
                return;
            const qint64 sincePump = FPumped.isValid() ? FPumped.nsecsElapsed() : WatchPumpIntervalNs;
            if (sincePump >= WatchPumpIntervalNs) {
                ++FWaitDepth; // a wait started by an event handled here gets a loop of its own
                FPumped.start();
                QCoreApplication::processEvents();
                --FWaitDepth;
                ShowPendingProgress();
                continue;
            }
            const TPortWatch watched = WatchPort(*port, std::min(leftNs, WatchPumpIntervalNs - sincePump));
            if (watched == TPortWatch::Input)
                return;
            if (watched == TPortWatch::HungUp) {
                port = nullptr; // it stays "readable" for ever: sleep out the rest without it
                milliseconds = static_cast<int>((limitNs - slept.nsecsElapsed() + 999'999) / 1'000'000);
                if (milliseconds <= 0)
                    return;
                break;
            }
        }
        slept.start();
    }
    QSocketNotifier* input = port ? InputNotifier(port->PollDescriptor()) : nullptr;
    bool sleptInLoop = false;
    if (FWaitDepth == 0) {
        ++FWaitDepth;
        sleptInLoop = SleepOnDispatcher(input, milliseconds);
        if (sleptInLoop && input && FWaitTimer.isActive() && port->NewInputCount() <= 0) {
            // Woken with nothing to read: the device has hung up (an adapter pulled out,
            // the far end of a pseudo-terminal gone) and stays "readable" for ever. Sleep
            // out the rest watching the window only, or the caller's poll would spin.
            sleptInLoop = SleepOnDispatcher(nullptr, FWaitTimer.remainingTime());
        }
        FWaitTimer.stop();
        --FWaitDepth;
    } else {
        sleptInLoop = NestedWait(port, input, milliseconds) == 0;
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

bool TQtUpdateWindow::SleepOnDispatcher(QSocketNotifier* input, int milliseconds)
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
    if (input)
        input->setEnabled(true);
    FWaitTimer.start(milliseconds);
    // Handles the window's events as they come, and sleeps in between until the timer
    // or the port's input ends the wait.
    int idleRounds = 0;
    while (!FWaitOver) {
        const bool handled = dispatcher->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        // A dispatcher that keeps returning with nothing handled no longer sleeps.
        idleRounds = handled ? 0 : idleRounds + 1;
        if (idleRounds > 3 && !FWaitOver) {
            if (input)
                input->setEnabled(false);
            return false;
        }
    }
    if (input)
        input->setEnabled(false);
    // The window's events were handled just now: the pump the core asks for next,
    // between a reply and its next command, can wait its interval.
    FPumped.start();
    return true;
}

// A wait inside a wait (a window event handled by the outer one started another):
// a local event loop of its own, so the outer wait's timer and flag stay untouched.
int TQtUpdateWindow::NestedWait(TCOMPort* port, QSocketNotifier* input, int milliseconds)
{
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QMetaObject::Connection woken;
    bool wasWatching = false;
    if (input) {
        wasWatching = input->isEnabled();
        woken = connect(input, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
        input->setEnabled(true);
    }
    timer.start(milliseconds);
    int result = loop.exec();
    if (input && result == 0 && timer.isActive() && port->NewInputCount() <= 0) {
        input->setEnabled(false);
        result = loop.exec();
    }
    if (input) {
        disconnect(woken);
        input->setEnabled(wasWatching);
    }
    return result;
}
