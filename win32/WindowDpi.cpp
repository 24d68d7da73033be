#include "WindowDpi.h"

#include "window/WindowLayout.h"

namespace WindowDpi {
namespace {
using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);

// Looked up, not linked: the exe still starts on Windows versions (and Wine builds)
// whose user32 does not have it.
GetDpiForWindowFunction getDpiForWindow()
{
    static const auto function = [] {
        HMODULE user32 = GetModuleHandleW(L"user32.dll");
        FARPROC found = user32 ? GetProcAddress(user32, "GetDpiForWindow") : nullptr;
        return reinterpret_cast<GetDpiForWindowFunction>(reinterpret_cast<void*>(found));
    }();
    return function;
}
} // namespace

int of(HWND window)
{
    if (const auto dpiForWindow = getDpiForWindow())
        if (const UINT dpi = dpiForWindow(window))
            return static_cast<int>(dpi);
    HDC dc = GetDC(window);
    const int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 0;
    if (dc)
        ReleaseDC(window, dc);
    return dpi > 0 ? dpi : quorvel::WindowLayout::LayoutDpi;
}

} // namespace WindowDpi
