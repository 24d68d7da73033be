// QuorvelLoader.exe: program start. No arguments are read; hcPort already exists
// (created before main, 9600 baud); the one window runs until it is closed.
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

    Win32UpdateWindow window(instance);
    if (!window.create()) {
        MessageBoxW(nullptr, L"The window could not be created.", L"Error", MB_OK | MB_ICONERROR);
        return 1;
    }
    // After the window, so that it goes first: its worker has ended before the
    // window does.
    UpdateWindowLogic logic(window, hcPort);
    window.attach(logic);
    window.show();
    return window.run();
}
