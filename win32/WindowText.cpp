#include "WindowText.h"
#include "Utf16.h"

std::string WindowTextUtf8(HWND control)
{
    int length = GetWindowTextLengthW(control);
    if (length <= 0)
        return {};
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    int got = GetWindowTextW(control, text.data(), length + 1);
    text.resize(static_cast<size_t>(got > 0 ? got : 0));
    return Utf16::Narrow(text);
}

void SetWindowTextUtf8(HWND control, const std::string& text)
{
    SetWindowTextW(control, Utf16::Wide(text).c_str());
}
