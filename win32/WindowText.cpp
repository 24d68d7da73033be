#include "WindowText.h"
#include "text/Utf16.h"

using namespace quorvel;

std::string windowTextUtf8(HWND control)
{
    int length = GetWindowTextLengthW(control);
    if (length <= 0)
        return {};
    // The extra slot holds the terminator: for "abc", length is 3 and the buffer 4.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    int got = GetWindowTextW(control, text.data(), length + 1);
    // Cuts to the count actually copied, since the earlier length may be too high; this also drops
    // the terminator.
    text.resize(static_cast<size_t>(got > 0 ? got : 0));
    return Utf16::narrow(text);
}

void setWindowTextUtf8(HWND control, const std::string& text) { SetWindowTextW(control, Utf16::wide(text).c_str()); }
