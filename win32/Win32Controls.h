// How the stored layout (WindowLayout.h) becomes Win32 controls: the window class and
// style of each kind of control, the control identifiers, and the window's frame.
#pragma once
#include "window/WindowLayout.h"
#include "link/Win32Types.h"

#include <commctrl.h>

namespace Win32Controls {

// A single, fixed border; system menu and minimise only.
constexpr DWORD WindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

// WM_COMMAND identifiers: one per control of the layout.
constexpr int idOf(quorvel::WindowLayout::Control control) { return 100 + static_cast<int>(control); }

constexpr const wchar_t* classOf(quorvel::WindowLayout::Kind kind)
{
    switch (kind) {
    case quorvel::WindowLayout::Kind::Label:
        return WC_STATICW;
    case quorvel::WindowLayout::Kind::Edit:
        return WC_EDITW;
    case quorvel::WindowLayout::Kind::Button:
    case quorvel::WindowLayout::Kind::CheckBox:
        return WC_BUTTONW;
    case quorvel::WindowLayout::Kind::ComboBox:
        return WC_COMBOBOXW;
    }
    return WC_STATICW;
}

// WS_CHILD, WS_VISIBLE and WS_TABSTOP come from the layout.
constexpr DWORD styleOf(const quorvel::WindowLayout::ControlLayout& c)
{
    switch (c.kind) {
    case quorvel::WindowLayout::Kind::Label:
        // The status line is centred; every other label sits left, on one line.
        return (c.id == quorvel::WindowLayout::Control::StatusLine ? SS_CENTER : SS_LEFTNOWORDWRAP) | SS_NOPREFIX;
    case quorvel::WindowLayout::Kind::Edit:
        return ES_AUTOHSCROLL;
    case quorvel::WindowLayout::Kind::Button:
        return BS_PUSHBUTTON;
    case quorvel::WindowLayout::Kind::CheckBox:
        return BS_AUTOCHECKBOX;
    case quorvel::WindowLayout::Kind::ComboBox:
        return CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL;
    }
    return 0;
}

constexpr DWORD exStyleOf(const quorvel::WindowLayout::ControlLayout& c)
{
    return c.kind == quorvel::WindowLayout::Kind::Edit ? WS_EX_CLIENTEDGE : 0;
}

// The port box: the layout's 21-pixel edit field, and a drop-down of eight items below
// it, which a Win32 combo box counts into its window's height.
constexpr int PortListHeight = 8 * 13 + 2;

} // namespace Win32Controls
