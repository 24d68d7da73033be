// How the core's long operations keep the window alive: pumping pending events, and
// sleeping in a local event loop until the window, the port or a timer has something.
#include "ComPort.h"
#include "QtUpdateWindow.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <chrono>
#include <thread>

void TQtUpdateWindow::ProcessMessages()
{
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
    }
    return notifier.get();
}

void TQtUpdateWindow::WaitForEvents(TCOMPort* port, int milliseconds)
{
    ShowPendingProgress(); // the wait may be long: let the user see how far we are

    if (milliseconds <= 0) {
        ProcessMessages();
        return;
    }
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);

    QSocketNotifier* input = port ? InputNotifier(port->PollDescriptor()) : nullptr;
    QMetaObject::Connection woken;
    bool wasWatching = false; // a wait further up the stack may watch the same port
    if (input) {
        wasWatching = input->isEnabled();
        woken = connect(input, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
        input->setEnabled(true);
    }

    QElapsedTimer slept;
    slept.start();
    timer.start(milliseconds);
    int result = loop.exec();
    if (input && result == 0 && timer.isActive() && port->InQueCount() <= 0) {
        // Woken with nothing to read: the device has hung up (an adapter pulled out,
        // the far end of a pseudo-terminal gone) and stays "readable" for ever. Sleep
        // out the rest watching the window only, or the caller's poll would spin.
        input->setEnabled(false);
        result = loop.exec();
    }
    if (input) {
        disconnect(woken);
        input->setEnabled(wasWatching);
    }
    // exec refuses to run (-1) once the application has been told to quit; sleep out
    // the rest in plain sleeps, so the wait loop above us does not turn into a spin.
    if (result != 0) {
        const int left = milliseconds - static_cast<int>(slept.elapsed());
        if (left <= 0)
            return;
        if (port)
            port->WaitForInput(left);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(left));
    }
}
