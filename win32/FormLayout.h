// The main window's controls, in creation order, at 96 dpi. Creation order is also
// the tab order: IsDialogMessage moves the focus through the WS_TABSTOP controls in
// the order they were created (ePGMFileName, btSelectPGMFile, cbUpdateDB,
// cbAutoSelectCOMPort, btPGMLoad, btVersion, cbPort).
#pragma once
#include "QuorvelVersion.h"
#include "Win32Types.h"

#include <commctrl.h>

namespace FormLayout {

constexpr const wchar_t* Caption = L"Quorvel Firmware Loader";
constexpr int ClientWidth = 483;
constexpr int ClientHeight = 243;
// A single, fixed border; system menu and minimise only.
constexpr DWORD WindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

// "MS Sans Serif" heights in pixels (negative: character height, not cell height).
enum class TFont { Normal, Heading, Prompt };
constexpr const wchar_t* FontFace = L"MS Sans Serif";
constexpr int FontHeight(TFont font)
{
    return font == TFont::Heading ? -21 : font == TFont::Prompt ? -16 : -11;
}

// Control identifiers (WM_COMMAND) in creation order.
enum TControlId : int {
    idPrompt = 100,
    idLabel2,
    idLabel3,
    idLabel1,
    idPGMFileName,
    idSelectPGMFile,
    idUpdateDB,
    idAutoSelectCOMPort,
    idCOMPortLabel,
    idPGMLoad,
    idVersion,
    idPort,
    idPoorPort,
};

struct TControlLayout {
    TControlId id;
    const wchar_t* className;
    const wchar_t* text;
    int left, top, width, height;
    DWORD style; // WS_CHILD is added to every control, WS_VISIBLE when `visible`
    DWORD exStyle;
    TFont font;
    bool visible;
};

constexpr DWORD Label = SS_LEFTNOWORDWRAP | SS_NOPREFIX;
constexpr DWORD Button = BS_PUSHBUTTON | WS_TABSTOP;
constexpr DWORD CheckBox = BS_AUTOCHECKBOX | WS_TABSTOP;

// The port box: a 21-pixel edit field, and a drop-down of eight items below it.
constexpr int PortFieldHeight = 21;
constexpr int PortListHeight = 8 * 13 + 2;

inline constexpr TControlLayout Controls[] = {
    {idPrompt, WC_STATICW, L"", 0, 216, 483, 21, SS_CENTER | SS_NOPREFIX, 0, TFont::Prompt, true},
    {idLabel2, WC_STATICW, L"Quorvel Firmware Loader", 136, 10, 232, 25, Label, 0, TFont::Heading, true},
    {idLabel3, WC_STATICW, L"Ver. " QUORVEL_VERSION_SHORT, 204, 40, 68, 25, Label, 0, TFont::Heading, true},
    {idLabel1, WC_STATICW, L"Firmware File:", 32, 80, 64, 13, Label, 0, TFont::Normal, true},
    {idPGMFileName, WC_EDITW, L"", 98, 76, 291, 21, ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE,
     TFont::Normal, true},
    {idSelectPGMFile, WC_BUTTONW, L"&Browse", 394, 74, 69, 25, Button, 0, TFont::Normal, true},
    {idUpdateDB, WC_BUTTONW, L"Enforce database update", 98, 106, 169, 17, CheckBox, 0, TFont::Normal,
     true},
    {idAutoSelectCOMPort, WC_BUTTONW, L"Auto-detect COM Port", 98, 138, 131, 17, CheckBox, 0,
     TFont::Normal, true},
    {idCOMPortLabel, WC_STATICW, L"COM Port", 258, 138, 46, 13, Label, 0, TFont::Normal, true},
    {idPGMLoad, WC_BUTTONW, L"&Update", 92, 181, 75, 25, Button, 0, TFont::Normal, true},
    {idVersion, WC_BUTTONW, L"HC. &Version", 314, 181, 75, 25, Button, 0, TFont::Normal, true},
    {idPort, WC_COMBOBOXW, L"COM1", 310, 136, 79, PortFieldHeight + PortListHeight,
     CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP, 0, TFont::Normal, true},
    {idPoorPort, WC_STATICW,
     L"Low-throughput USB-to-Serial adapter is sending buffered data. Please be patient.", 48, 162,
     386, 13, Label, 0, TFont::Normal, false},
};

constexpr const wchar_t* UpdateDBHint = L"Check it if the last update failed";
constexpr int PortItems = 128; // "COM1" to "COM128"

} // namespace FormLayout
