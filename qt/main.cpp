// quorvel-loader: the firmware loader's window on Qt, and the serial port its
// operations run on. Beyond Qt's own options it takes one firmware image to open
// (quorvel-loader FILE.QVF, as the desktop's "Open with" starts it).
#include "ClassicLook.h"
#include "link/SerialPort.h"
#include "QtUpdateWindow.h"
#include "link/StandardDescriptors.h"

#include <QApplication>

using namespace quorvel;

int main(int argc, char** argv)
{
    // Before Qt or the port opens anything: a launcher may start the window with its
    // standard descriptors closed, and Qt's warnings would go to the port.
    if (!StandardDescriptors::ensureOpen())
        return 1;
    QApplication app(argc, argv);
    ClassicLook::apply(app);
    // Closing the window must not end the program while an update still runs: it
    // gives up at its next acknowledgement and reports that first. The window says
    // when it is safe (Finished).
    app.setQuitOnLastWindowClosed(false);

    // The window's operations run on this port; it outlives the window, whose worker
    // has ended before the window is gone.
    SerialPort port;
    QtUpdateWindow window(port);
    QObject::connect(&window, &QtUpdateWindow::finished, &app, &QCoreApplication::quit);
    // QApplication has taken out the options it knows (-platform and the like).
    window.openArguments(app.arguments().mid(1));
    window.centreOnScreen();
    window.show();
    return app.exec();
}
