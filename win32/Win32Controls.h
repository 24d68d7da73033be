// How the stored layout (FormLayout.h) becomes Win32 controls: the window class and
// style of each kind of control, the control identifiers, and the window's frame.
#pragma once
#include "FormLayout.h"
#include "Win32Types.h"

#include <commctrl.h>

namespace Win32Controls {

// A single, fixed border; system menu and minimise only.
constexpr DWORD WindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

// WM_COMMAND identifiers: one per control of the layout.
constexpr int IdOf(FormLayout::TControl control) { return 100 + static_cast<int>(control); }

constexpr const wchar_t* ClassOf(FormLayout::TKind kind)
{
    switch (kind) {
    case FormLayout::TKind::Label: return WC_STATICW;
    case FormLayout::TKind::Edit: return WC_EDITW;
    case FormLayout::TKind::Button:
    case FormLayout::TKind::CheckBox: return WC_BUTTONW;
    case FormLayout::TKind::ComboBox: return WC_COMBOBOXW;
    }
    return WC_STATICW;
}

// WS_CHILD, WS_VISIBLE and WS_TABSTOP come from the layout.
constexpr DWORD StyleOf(const FormLayout::TControlLayout& c)
{
    switch (c.kind) {
    case FormLayout::TKind::Label:
        // The status line is centred; every other label sits left, on one line.
        return (c.id == FormLayout::TControl::lbPrompt ? SS_CENTER : SS_LEFTNOWORDWRAP) | SS_NOPREFIX;
    case FormLayout::TKind::Edit: return ES_AUTOHSCROLL;
    case FormLayout::TKind::Button: return BS_PUSHBUTTON;
    case FormLayout::TKind::CheckBox: return BS_AUTOCHECKBOX;
    case FormLayout::TKind::ComboBox: return CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL;
    }
    return 0;
}

constexpr DWORD ExStyleOf(const FormLayout::TControlLayout& c)
{
    return c.kind == FormLayout::TKind::Edit ? WS_EX_CLIENTEDGE : 0;
}

// The port box: the layout's 21-pixel edit field, and a drop-down of eight items below
// it, which a Win32 combo box counts into its window's height.
constexpr int PortListHeight = 8 * 13 + 2;

} // namespace Win32Controls
