#include "report/CursorRows.h"
#include "report/CliReporter.h"

#ifdef _WIN32
#include <windows.h>
#endif

bool stderrRedrawsRows()
{
#ifdef _WIN32
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (err == INVALID_HANDLE_VALUE || err == nullptr || !GetConsoleMode(err, &mode))
        return false;
    // Left on when the tool ends, as the shells of Windows 10 leave it themselves.
    return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) ||
           SetConsoleMode(err, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
#else
    return stderrIsTerminal();
#endif
}
