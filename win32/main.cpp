// QuorvelLoader.exe: program start. It takes one firmware image to open
// (QuorvelLoader.exe FILE.QVF, as Explorer's "Open with" starts it); the one window,
// and the serial port its operations run on, live until it is closed.
#include "link/SerialPort.h"
#include "link/StandardDescriptors.h"
#include "text/Utf16.h"
#include "Win32UpdateWindow.h"
#include "window/UpdateWindowLogic.h"

#include <commctrl.h>
#include <shellapi.h>

#include <string>
#include <vector>

using namespace quorvel;

// The arguments after the program's name, as UTF-8. WinMain's own command line is in
// the ANSI code page, which cannot hold every file name: the wide one can.
static std::vector<std::string> utf8Arguments()
{
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide)
        return arguments;
    for (int i = 1; i < count; ++i)
        arguments.push_back(Utf16::narrow(wide[i]));
    LocalFree(wide);
    return arguments;
}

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
    logic.onStarted(utf8Arguments());
    window.show();
    return window.run();
}
