#include "WindowText.h"

std::wstring Utf16FromUtf8(const std::string& text)
{
    if (text.empty())
        return {};
    const int inLength = static_cast<int>(text.size());
    int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), inLength, nullptr, 0);
    if (size <= 0)
        return {};
    std::wstring wide(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), inLength, wide.data(), size);
    return wide;
}

std::string Utf8FromUtf16(const std::wstring& text)
{
    if (text.empty())
        return {};
    const int inLength = static_cast<int>(text.size());
    int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), inLength, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return {};
    std::string narrow(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), inLength, narrow.data(), size, nullptr, nullptr);
    return narrow;
}

std::string WindowTextUtf8(HWND control)
{
    int length = GetWindowTextLengthW(control);
    if (length <= 0)
        return {};
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    int got = GetWindowTextW(control, text.data(), length + 1);
    text.resize(static_cast<size_t>(got > 0 ? got : 0));
    return Utf8FromUtf16(text);
}

void SetWindowTextUtf8(HWND control, const std::string& text)
{
    SetWindowTextW(control, Utf16FromUtf8(text).c_str());
}
