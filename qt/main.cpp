// quorvel-loader: the firmware loader's window on Qt. HCPort, the one serial port,
// exists before this runs; no command-line arguments are read beyond Qt's own.
#include "ClassicLook.h"
#include "ComPort.h"
#include "QtUpdateWindow.h"
#include "StandardDescriptors.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // Before Qt or the port opens anything: a launcher may start the window with its
    // standard descriptors closed, and Qt's warnings would go to the port.
    if (!StandardDescriptors::EnsureOpen())
        return 1;
    QApplication app(argc, argv);
    ClassicLook::Apply(app);
    // Closing the window must not end the program while an update still runs: it
    // gives up at its next acknowledgement and reports that first. The window says
    // when it is safe (Finished).
    app.setQuitOnLastWindowClosed(false);

    TQtUpdateWindow fUpdate(HCPort);
    QObject::connect(&fUpdate, &TQtUpdateWindow::Finished, &app, &QCoreApplication::quit);
    fUpdate.CentreOnScreen();
    fUpdate.show();
    return app.exec();
}
