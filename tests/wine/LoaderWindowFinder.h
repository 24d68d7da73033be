// Finds the running QuorvelLoader.exe and its controls the way another program
// sees them: by the window's caption, and each control by its class and text.
#pragma once
#include "FormLayout.h"
#include "Win32Types.h"

#include <functional>
#include <string>

struct TLoaderControls {
    HWND main = nullptr;
    HWND lbPrompt = nullptr;
    HWND Label1 = nullptr;
    HWND ePGMFileName = nullptr;
    HWND btSelectPGMFile = nullptr;
    HWND btPGMLoad = nullptr;
    HWND Label2 = nullptr;
    HWND Label3 = nullptr;
    HWND btVersion = nullptr;
    HWND cbUpdateDB = nullptr;
    HWND cbAutoSelectCOMPort = nullptr;
    HWND lbCOMPort = nullptr;
    HWND lbPoorPort = nullptr;
    HWND cbPort = nullptr;
};

// The member that holds a control of the layout.
HWND TLoaderControls::*MemberOf(FormLayout::TControl control);

// Waits up to 20 s for the window, then finds its controls once per process.
const TLoaderControls& LoaderControls();

std::wstring TextOf(HWND window);
std::wstring ClassOf(HWND window);
// A control's rectangle in its parent's client coordinates.
RECT PlaceOf(HWND control);
bool IsChecked(HWND box);
// The colour on the screen at a point of a control's client area.
COLORREF ScreenColourAt(HWND control, int x, int y);
// Polls `done` every 20 ms, handling no messages of its own; false after `milliseconds`.
bool WaitUntil(const std::function<bool()>& done, int milliseconds);
// A message box or dialog owned by the loader's window with this caption, or null.
HWND OwnedDialog(const wchar_t* caption);
// Every text in a dialog's controls, joined by '|'.
std::wstring DialogTexts(HWND dialog);
