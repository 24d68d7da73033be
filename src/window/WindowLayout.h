// The main window's stored layout, the same for every toolkit: each control's name,
// kind, place and size in pixels at 96 dpi, caption, font and first state. Users and
// support know this window by its looks; both windows build themselves from this
// table and their layout tests check them against it.
#pragma once
#include "QuorvelVersion.h"
#include "messages/Messages.h"

#include <cstddef>
#include <string_view>

namespace quorvel {

namespace WindowLayout {

// Every control, in the order the window declares them. The first seven are the
// ones the window logic reads or changes (see UpdateView). The order gives the
// Windows control identifiers (Win32Controls::idOf), which other programs may
// address a control by: a new control goes at the end. The names tests and
// accessibility tools find a control by are the strings of the table below.
enum class Control {
    ImagePath,       // image file name edit
    BrowseButton,    // "&Browse"
    UpdateButton,    // "&Update"
    VersionButton,   // "HC. &Version"
    EnforceDatabase, // "Enforce database update"
    AutoDetect,      // "Auto-detect COM Port"
    PortBox,         // the port box
    StatusLine,      // the status line
    PoorPortNotice,  // the slow-adapter notice
    ImageLabel,      // "Firmware File:"
    Heading,         // the heading
    VersionLine,     // the version under it
    PortLabel,       // "COM Port"
};

enum class Kind { Label, Edit, Button, CheckBox, ComboBox };

// "MS Sans Serif" at 8 points for everything but the two headings and the status line.
enum class Font { Normal, Heading, Prompt };
inline constexpr const char* FontFace = "MS Sans Serif";
constexpr int fontPixelHeight(Font font) { return font == Font::Heading ? 21 : font == Font::Prompt ? 16 : 11; }

inline constexpr const char* Caption = "Quorvel Firmware Loader";
inline constexpr int ClientWidth = 483;
inline constexpr int ClientHeight = 243;

struct ControlLayout {
    Control id;
    const char* name; // the object name tests and accessibility tools find it by
    Kind kind;
    int left, top, width, height;
    const char* caption; // UTF-8; "&" marks the keyboard accelerator
    Font font;
    bool visible;
    bool enabled;
    bool checked; // check boxes
    int tabIndex; // place in the tab order, -1 for controls Tab skips
};

inline constexpr ControlLayout Controls[] = {
    {Control::StatusLine, "lbPrompt", Kind::Label, 0, 216, 483, 21, "", Font::Prompt, true, true, false, -1},
    {Control::ImageLabel, "Label1", Kind::Label, 32, 80, 64, 13, "Firmware File:", Font::Normal, true, true, false, -1},
    {Control::ImagePath, "ePGMFileName", Kind::Edit, 98, 76, 291, 21, "", Font::Normal, true, true, false, 0},
    {Control::BrowseButton, "btSelectPGMFile", Kind::Button, 394, 74, 69, 25, "&Browse", Font::Normal, true, true,
     false, 1},
    // Disabled until a file name is entered.
    {Control::UpdateButton, "btPGMLoad", Kind::Button, 92, 181, 75, 25, "&Update", Font::Normal, true, false, false, 4},
    {Control::Heading, "Label2", Kind::Label, 136, 10, 232, 25, Caption, Font::Heading, true, true, false, -1},
    {Control::VersionLine, "Label3", Kind::Label, 204, 40, 68, 25, "Ver. " QUORVEL_VERSION_SHORT, Font::Heading, true,
     true, false, -1},
    {Control::VersionButton, "btVersion", Kind::Button, 314, 181, 75, 25, "HC. &Version", Font::Normal, true, true,
     false, 5},
    {Control::EnforceDatabase, "cbUpdateDB", Kind::CheckBox, 98, 106, 169, 17, "Enforce database update", Font::Normal,
     true, true, true, 2},
    {Control::AutoDetect, "cbAutoSelectCOMPort", Kind::CheckBox, 98, 138, 131, 17, "Auto-detect COM Port", Font::Normal,
     true, true, true, 3},
    {Control::PortLabel, "lbCOMPort", Kind::Label, 258, 138, 46, 13, "COM Port", Font::Normal, true, true, false, -1},
    // Shown only while a slow adapter holds up an acknowledgement; red text.
    {Control::PoorPortNotice, "lbPoorPort", Kind::Label, 48, 162, 386, 13, Msg::PoorPort, Font::Normal, false, true,
     false, -1},
    // An editable drop-down; disabled while auto-detect is on. Its height is the
    // closed box's edit field.
    {Control::PortBox, "cbPort", Kind::ComboBox, 310, 136, 79, 21, "COM1", Font::Normal, true, false, false, 6},
};

inline constexpr std::size_t ControlCount = std::size(Controls);

constexpr const ControlLayout& layout(Control id)
{
    for (const auto& c : Controls)
        if (c.id == id)
            return c;
    return Controls[0];
}

// The table is in pixels at 96 dpi. A window on a screen of more dots per inch
// scales it whole: places, sizes and font heights alike. Edges are scaled rather
// than sizes, so that controls that line up at 96 dpi still line up.
inline constexpr int LayoutDpi = 96;
constexpr int scaled(int pixels, int dpi) { return (pixels * dpi + LayoutDpi / 2) / LayoutDpi; }

struct Place {
    int left, top, width, height;
};
constexpr Place placeAt(const ControlLayout& c, int dpi)
{
    const int left = scaled(c.left, dpi);
    const int top = scaled(c.top, dpi);
    return {left, top, scaled(c.left + c.width, dpi) - left, scaled(c.top + c.height, dpi) - top};
}

// The port box's list: "COM1" to "COM128", in order.
inline constexpr int PortItems = 128;
// The one tooltip of the window.
inline constexpr const char* UpdateDBHint = "Check it if the last update failed";
// The open-file dialog's one filter and its default extension.
inline constexpr const char* FirmwareFilterName = "Quorvel Firmware File[*.QVF]";
inline constexpr const char* FirmwareFilterPattern = "*.QVF";
inline constexpr const char* FirmwareExtension = "QVF";

} // namespace WindowLayout

} // namespace quorvel
