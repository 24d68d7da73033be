// The dots per inch a window is shown at. The program declares itself aware of each
// monitor's DPI (QuorvelLoader.manifest), so Windows does not stretch the window:
// it lays itself out for this figure, and again when Windows says it changed.
#pragma once
#include "link/Win32Types.h"

namespace WindowDpi {

// The window's DPI: GetDpiForWindow on Windows 10 (1607) and later, where each
// monitor has its own; before that, the system's, read from the window's screen.
int of(HWND window);

} // namespace WindowDpi
