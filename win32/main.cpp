// QuorvelLoader.exe: program start. No arguments are read; the one window, and the
// serial port its operations run on, live until it is closed.
#include "link/SerialPort.h"
#include "link/StandardDescriptors.h"
#include "Win32UpdateWindow.h"
#include "window/UpdateWindowLogic.h"

#include <commctrl.h>

using namespace quorvel;

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    // A GUI program usually has no standard handles at all; those a parent passed but
    // did not hand down must not be reused for the port (see StandardDescriptors.h).
    if (!StandardDescriptors::ensureOpen())
        return 1;
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);

    SerialPort port; // outlives the window and the logic's worker
    Win32UpdateWindow window(instance);
    if (!window.create()) {
        MessageBoxW(nullptr, L"The window could not be created.", L"Error", MB_OK | MB_ICONERROR);
        return 1;
    }
    // After the window, so that it goes first: its worker has ended before the
    // window does.
    UpdateWindowLogic logic(window, port);
    window.attach(logic);
    window.show();
    return window.run();
}
