// Keeps every caption of the window whole in its fixed rectangle. The layout was
// measured with "MS Sans Serif" 8 pt; where Windows (or Wine) substitutes a wider
// face, a control whose caption would be cut gets a narrower copy of its font
// (never a new place or size: the layout stays as users know it).
#pragma once
#include "link/Win32Types.h"

#include <string>

namespace CaptionFit {

// The caption a control shows: its text without the mnemonic's '&'; for the port
// box its widest item.
std::wstring captionOf(HWND control);

// The pixels a control has for its caption: a label's client width, a check box's
// beside its box, a push button's inside its raised edge, the port box's edit field.
int roomFor(HWND control);

// The caption's width when drawn in `font`.
int captionWidth(HWND control, HFONT font, const std::wstring& caption);

// A narrower copy of `font` in which the control's caption fits its room, or null
// when it fits already. The caller owns (and deletes) the font returned.
HFONT narrowedFont(HWND control, HFONT font);

} // namespace CaptionFit
