#include "CaptionFit.h"

#include "WindowDpi.h"
#include "window/WindowLayout.h"

#include <algorithm>
#include <vector>

namespace CaptionFit {
namespace {
// A classic check box is 13 pixels square at 96 dpi, and scales with the window's
// DPI; its caption starts half a digit's width to the right of it.
constexpr int CheckBoxSide = 13;
// Below this share of its width a font looks squeezed; cut the caption instead.
constexpr int NarrowestPercent = 75;

std::wstring textOf(HWND control)
{
    // The length leaves out the terminating null, hence the extra element. The vector starts
    // zeroed, so a failed read gives an empty string.
    std::vector<wchar_t> text(static_cast<size_t>(GetWindowTextLengthW(control)) + 1);
    GetWindowTextW(control, text.data(), static_cast<int>(text.size()));
    return text.data();
}

std::wstring classOf(HWND control)
{
    wchar_t name[64] = {};
    GetClassNameW(control, name, 64);
    return name;
}

bool isCheckBox(HWND button)
{
    // The button types are numbers, not separate bits, so they are masked out and compared whole.
    // Radio buttons count as well, as their mark also stands beside the caption.
    const LONG_PTR type = GetWindowLongPtrW(button, GWL_STYLE) & BS_TYPEMASK;
    return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE ||
           type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
}

int clientWidth(HWND control)
{
    RECT client{};
    GetClientRect(control, &client);
    return client.right - client.left;
}

int halfDigit(HWND control)
{
    HDC dc = GetDC(control);
    // A device context does not come with the control's font, so without this the digit of another
    // font would be measured. The old font goes back before the release.
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
    INT digit = 0;
    GetCharWidth32W(dc, L'0', L'0', &digit);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return digit / 2;
}
} // namespace

std::wstring captionOf(HWND control)
{
    const std::wstring className = classOf(control);
    if (_wcsicmp(className.c_str(), L"ComboBox") == 0) {
        const HFONT font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
        std::wstring widest = textOf(control);
        const LRESULT count = SendMessageW(control, CB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            std::vector<wchar_t> item(static_cast<size_t>(SendMessageW(control, CB_GETLBTEXTLEN, i, 0)) + 1);
            SendMessageW(control, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item.data()));
            if (captionWidth(control, font, item.data()) > captionWidth(control, font, widest))
                widest = item.data();
        }
        return widest;
    }
    std::wstring text = textOf(control);
    const bool prefixed =
        _wcsicmp(className.c_str(), L"Button") == 0 ||
        (_wcsicmp(className.c_str(), L"Static") == 0 && !(GetWindowLongPtrW(control, GWL_STYLE) & SS_NOPREFIX));
    if (prefixed)
        text.erase(std::remove(text.begin(), text.end(), L'&'), text.end());
    return text;
}

int roomFor(HWND control)
{
    const std::wstring className = classOf(control);
    if (_wcsicmp(className.c_str(), L"Button") == 0) {
        if (isCheckBox(control))
            return clientWidth(control) - quorvel::WindowLayout::scaled(CheckBoxSide, WindowDpi::of(control)) -
                   halfDigit(control);
        // The raised edge and the focus rectangle inside it, on each side.
        return clientWidth(control) - 2 * (GetSystemMetrics(SM_CXEDGE) + 1);
    }
    if (_wcsicmp(className.c_str(), L"ComboBox") == 0) {
        COMBOBOXINFO info{};
        // GetComboBoxInfo fails unless the size is filled in first.
        info.cbSize = sizeof info;
        if (!GetComboBoxInfo(control, &info))
            return clientWidth(control);
        const LRESULT margins = info.hwndItem ? SendMessageW(info.hwndItem, EM_GETMARGINS, 0, 0) : 0;
        // rcItem leaves out the drop-down button. The margins come packed in one value, the left
        // in the low word and the right in the high word.
        return info.rcItem.right - info.rcItem.left - LOWORD(margins) - HIWORD(margins);
    }
    return clientWidth(control);
}

// Measures in pixels, as a single line. The font is passed in, so a candidate can be tried before
// the control has it. It is deselected again before returning, which lets narrowedFont delete it.
int captionWidth(HWND control, HFONT font, const std::wstring& caption)
{
    HDC dc = GetDC(control);
    HGDIOBJ old = SelectObject(dc, font);
    SIZE size{};
    GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return size.cx;
}

// Null means that the current font can stay or that no other could be made. Otherwise the result
// is a new font, which the caller owns and must keep alive while the control uses it.
HFONT narrowedFont(HWND control, HFONT font)
{
    const std::wstring caption = captionOf(control);
    const int room = roomFor(control);
    if (caption.empty() || captionWidth(control, font, caption) <= room)
        return nullptr;
    LOGFONTW face{};
    if (!GetObjectW(font, sizeof face, &face))
        return nullptr;
    HDC dc = GetDC(control);
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICW metrics{};
    // The width is read from the selected font because lfWidth may be 0, which only asks for the
    // default.
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(control, dc);

    // A font's width is asked for as its average character width: step it down
    // until the caption fits, or the narrowest that still reads well.
    const int average = metrics.tmAveCharWidth;
    // Rounded up so that the limit never falls below the percentage: an average of 10 allows 9 and
    // 8, and 7 allows only 6. For 3 the limit is 3 itself, so the loop does not run and the result
    // is null.
    const int narrowest = std::max(1, (average * NarrowestPercent + 99) / 100);
    HFONT narrowed = nullptr;
    for (int width = average - 1; width >= narrowest; --width) {
        // The rejected candidate is freed before the next one is made, so at most one is alive.
        // The last stays even if the caption is still too wide.
        if (narrowed)
            DeleteObject(narrowed);
        face.lfWidth = width;
        narrowed = CreateFontIndirectW(&face);
        if (!narrowed || captionWidth(control, narrowed, caption) <= room)
            break;
    }
    return narrowed;
}

} // namespace CaptionFit
