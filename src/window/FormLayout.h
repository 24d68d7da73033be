// The main window's stored layout, the same for every toolkit: each control's name,
// kind, place and size in pixels at 96 dpi, caption, font and first state. Users and
// support know this window by its looks; both windows build themselves from this
// table and their layout tests check them against it.
#pragma once
#include "QuorvelVersion.h"

#include <cstddef>
#include <string_view>

namespace FormLayout {

// Every control, in the order the window declares them. The first seven are the
// ones the window logic reads or changes (see TUpdateView).
enum class TControl {
    ePGMFileName,        // image file name edit
    btSelectPGMFile,     // "&Browse"
    btPGMLoad,           // "&Update"
    btVersion,           // "HC. &Version"
    cbUpdateDB,          // "Enforce database update"
    cbAutoSelectCOMPort, // "Auto-detect COM Port"
    cbPort,              // the port box
    lbPrompt,            // the status line
    lbPoorPort,          // the slow-adapter notice
    Label1,              // "Firmware File:"
    Label2,              // the heading
    Label3,              // the version under it
    lbCOMPort,           // "COM Port"
};

enum class TKind { Label, Edit, Button, CheckBox, ComboBox };

// "MS Sans Serif" at 8 points for everything but the two headings and the status line.
enum class TFont { Normal, Heading, Prompt };
inline constexpr const char* FontFace = "MS Sans Serif";
constexpr int FontPixelHeight(TFont font)
{
    return font == TFont::Heading ? 21 : font == TFont::Prompt ? 16 : 11;
}

inline constexpr const char* Caption = "Quorvel Firmware Loader";
inline constexpr int ClientWidth = 483;
inline constexpr int ClientHeight = 243;

struct TControlLayout {
    TControl id;
    const char* name; // the object name tests and accessibility tools find it by
    TKind kind;
    int left, top, width, height;
    const char* caption; // UTF-8; "&" marks the keyboard accelerator
    TFont font;
    bool visible;
    bool enabled;
    bool checked;  // check boxes
    int tabIndex;  // place in the tab order, -1 for controls Tab skips
};

inline constexpr const char* PoorPortText =
    "Low-throughput USB-to-Serial adapter is sending buffered data. Please be patient.";

inline constexpr TControlLayout Controls[] = {
    {TControl::lbPrompt, "lbPrompt", TKind::Label, 0, 216, 483, 21, "", TFont::Prompt, true, true, false, -1},
    {TControl::Label1, "Label1", TKind::Label, 32, 80, 64, 13, "Firmware File:", TFont::Normal, true, true, false,
     -1},
    {TControl::ePGMFileName, "ePGMFileName", TKind::Edit, 98, 76, 291, 21, "", TFont::Normal, true, true, false, 0},
    {TControl::btSelectPGMFile, "btSelectPGMFile", TKind::Button, 394, 74, 69, 25, "&Browse", TFont::Normal, true,
     true, false, 1},
    // Disabled until a file name is entered.
    {TControl::btPGMLoad, "btPGMLoad", TKind::Button, 92, 181, 75, 25, "&Update", TFont::Normal, true, false, false,
     4},
    {TControl::Label2, "Label2", TKind::Label, 136, 10, 232, 25, Caption, TFont::Heading, true, true, false, -1},
    {TControl::Label3, "Label3", TKind::Label, 204, 40, 68, 25, "Ver. " QUORVEL_VERSION_SHORT, TFont::Heading, true, true, false, -1},
    {TControl::btVersion, "btVersion", TKind::Button, 314, 181, 75, 25, "HC. &Version", TFont::Normal, true, true,
     false, 5},
    {TControl::cbUpdateDB, "cbUpdateDB", TKind::CheckBox, 98, 106, 169, 17, "Enforce database update",
     TFont::Normal, true, true, true, 2},
    {TControl::cbAutoSelectCOMPort, "cbAutoSelectCOMPort", TKind::CheckBox, 98, 138, 131, 17,
     "Auto-detect COM Port", TFont::Normal, true, true, true, 3},
    {TControl::lbCOMPort, "lbCOMPort", TKind::Label, 258, 138, 46, 13, "COM Port", TFont::Normal, true, true, false,
     -1},
    // Shown only while a slow adapter holds up an acknowledgement; red text.
    {TControl::lbPoorPort, "lbPoorPort", TKind::Label, 48, 162, 386, 13, PoorPortText, TFont::Normal, false, true,
     false, -1},
    // An editable drop-down; disabled while auto-detect is on. Its height is the
    // closed box's edit field.
    {TControl::cbPort, "cbPort", TKind::ComboBox, 310, 136, 79, 21, "COM1", TFont::Normal, true, false, false, 6},
};

inline constexpr std::size_t ControlCount = std::size(Controls);

constexpr const TControlLayout& Layout(TControl id)
{
    for (const auto& c : Controls)
        if (c.id == id)
            return c;
    return Controls[0];
}

// The port box's list: "COM1" to "COM128", in order.
inline constexpr int PortItems = 128;
// The one tooltip of the window.
inline constexpr const char* UpdateDBHint = "Check it if the last update failed";
// The open-file dialog's one filter and its default extension.
inline constexpr const char* FirmwareFilterName = "Quorvel Firmware File[*.QVF]";
inline constexpr const char* FirmwareFilterPattern = "*.QVF";
inline constexpr const char* FirmwareExtension = "QVF";

} // namespace FormLayout
