// Finds the running QuorvelLoader.exe and its controls the way another program
// sees them: by the window's caption, and each control by its class and text.
#pragma once
#include "window/WindowLayout.h"
#include "link/Win32Types.h"

#include <functional>
#include <string>

struct LoaderControls {
    HWND main = nullptr;
    HWND statusLine = nullptr;
    HWND imageLabel = nullptr;
    HWND imagePath = nullptr;
    HWND browseButton = nullptr;
    HWND updateButton = nullptr;
    HWND heading = nullptr;
    HWND versionLine = nullptr;
    HWND versionButton = nullptr;
    HWND enforceDatabase = nullptr;
    HWND autoDetect = nullptr;
    HWND portLabel = nullptr;
    HWND poorPortNotice = nullptr;
    HWND portBox = nullptr;
};

// The member that holds a control of the layout.
HWND LoaderControls::*memberOf(quorvel::WindowLayout::Control control);

// Waits up to 20 s for the window, then finds its controls once per process.
const LoaderControls& loaderControls();

std::wstring textOf(HWND window);
std::wstring classOf(HWND window);
// A control's rectangle in its parent's client coordinates.
RECT placeOf(HWND control);
bool isChecked(HWND box);
// The colour on the screen at a point of a control's client area.
COLORREF screenColourAt(HWND control, int x, int y);
// Polls `done` every 20 ms, handling no messages of its own; false after `milliseconds`.
bool waitUntil(const std::function<bool()>& done, int milliseconds);
// A message box or dialog owned by the loader's window with this caption, or null.
HWND ownedDialog(const wchar_t* caption);
// Every text in a dialog's controls, joined by '|'.
std::wstring dialogTexts(HWND dialog);
