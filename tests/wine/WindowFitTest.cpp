// The Windows window as this Wine prefix draws it: with the fonts it has, every
// caption fits its control (each control's text measured through the control's own
// font against the room the control leaves for text).
#include "CaptionFit.h"
#include "window/WindowLayout.h"
#include "Win32Controls.h"
#include "Win32UpdateWindow.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <string>

using namespace quorvel;

namespace {
struct Measure {
    int width = 0;
    int height = 0;
    std::wstring face;
};

Measure measure(HWND control, const std::wstring& text)
{
    HDC dc = GetDC(control);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    wchar_t face[LF_FACESIZE] = {};
    GetTextFaceW(dc, LF_FACESIZE, face);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return {size.cx, metrics.tmHeight, face};
}
} // namespace

TEST(WindowFit, EveryCaptionFitsItsControl)
{
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    Win32UpdateWindow window(GetModuleHandleW(nullptr));
    ASSERT_TRUE(window.create());
    HWND main = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND found, LPARAM param) -> BOOL {
            wchar_t name[32] = {};
            GetClassNameW(found, name, 32);
            if (std::wstring(name) != L"TfUpdate")
                return TRUE;
            *reinterpret_cast<HWND*>(param) = found;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&main));
    ASSERT_TRUE(main);

    for (const auto& named : WindowLayout::Controls) {
        // The status line is fitted to each text as it is shown; the edit's text is
        // the user's.
        if (named.id == WindowLayout::Control::lbPrompt || named.id == WindowLayout::Control::ePGMFileName)
            continue;
        SCOPED_TRACE(named.name);
        HWND control = GetDlgItem(main, Win32Controls::idOf(named.id));
        ASSERT_TRUE(control);
        const std::wstring caption = CaptionFit::captionOf(control);
        ASSERT_FALSE(caption.empty());
        const Measure drawn = measure(control, caption);
        EXPECT_LE(drawn.width, CaptionFit::roomFor(control))
            << named.name << ": " << testing::PrintToString(caption) << " in "
            << testing::PrintToString(drawn.face);
    }

    // A file name scrolls sideways in its edit field, but its line must not be cut.
    HWND edit = GetDlgItem(main, Win32Controls::idOf(WindowLayout::Control::ePGMFileName));
    RECT client{};
    GetClientRect(edit, &client);
    EXPECT_LE(measure(edit, L"C:\\Firmware").height, client.bottom - client.top) << "ePGMFileName";
}
