// The Windows window as this Wine prefix draws it, at the dots per inch the script set
// for the prefix: the window is laid out from the layout table scaled to that DPI, and
// with the fonts it has every caption fits its control (each control's text measured
// through the control's own font against the room the control leaves for text). One
// line per control shows the figures.
#include "CaptionFit.h"
#include "WineTestOptions.h"
#include "window/WindowLayout.h"
#include "Win32Controls.h"
#include "Win32UpdateWindow.h"
#include "WindowDpi.h"
#include "text/Utf16.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <cstdio>
#include <string>

using namespace quorvel;

namespace {
#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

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

// The loader's window, made in this process.
class WindowFit : public testing::Test {
protected:
    void SetUp() override
    {
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES};
        InitCommonControlsEx(&controls);
        ASSERT_TRUE(m_window.create());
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
            reinterpret_cast<LPARAM>(&m_main));
        ASSERT_TRUE(m_main);
    }

    HWND control(WindowLayout::Control id) const { return GetDlgItem(m_main, Win32Controls::idOf(id)); }

    // Every control where the table puts it at `dpi`, in a client area of the
    // table's size at `dpi`. The port box's window is its closed edit field.
    void expectLaidOutAt(int dpi) const
    {
        RECT client{};
        GetClientRect(m_main, &client);
        EXPECT_EQ(client.right, WindowLayout::scaled(WindowLayout::ClientWidth, dpi));
        EXPECT_EQ(client.bottom, WindowLayout::scaled(WindowLayout::ClientHeight, dpi));
        for (const auto& c : WindowLayout::Controls) {
            RECT place{};
            GetWindowRect(control(c.id), &place);
            MapWindowPoints(HWND_DESKTOP, m_main, reinterpret_cast<POINT*>(&place), 2);
            const WindowLayout::Place wanted = WindowLayout::placeAt(c, dpi);
            EXPECT_EQ(place.left, wanted.left) << c.name;
            EXPECT_EQ(place.top, wanted.top) << c.name;
            EXPECT_EQ(place.right - place.left, wanted.width) << c.name;
            // A drop-down's field grows in steps of the system's (two pixels under
            // Wine); the window brings it to the nearest step.
            const int slack = c.kind == WindowLayout::Kind::ComboBox ? 2 : 0;
            EXPECT_NEAR(place.bottom - place.top, wanted.height, slack) << c.name;
        }
    }

    Win32UpdateWindow m_window{GetModuleHandleW(nullptr)};
    HWND m_main = nullptr;
};
} // namespace

TEST_F(WindowFit, EveryCaptionFitsItsControl)
{
    const int dpi = WindowDpi::of(m_main);
    // The manifest makes the window see the prefix's DPI; an unaware one sees 96.
    if (wineTestOptions().dpi > 0) {
        EXPECT_EQ(dpi, wineTestOptions().dpi) << "the window does not see the DPI the prefix was set to";
    }
    expectLaidOutAt(dpi);

    for (const auto& named : WindowLayout::Controls) {
        // The status line is fitted to each text as it is shown; the edit's text is
        // the user's.
        if (named.id == WindowLayout::Control::StatusLine || named.id == WindowLayout::Control::ImagePath)
            continue;
        SCOPED_TRACE(named.name);
        HWND box = control(named.id);
        ASSERT_TRUE(box);
        const std::wstring caption = CaptionFit::captionOf(box);
        ASSERT_FALSE(caption.empty());
        const Measure drawn = measure(box, caption);
        const int room = CaptionFit::roomFor(box);
        const std::string quoted = '"' + Utf16::narrow(caption) + '"';
        std::printf("fit at %3d dpi: %-19s %-26s %3d of %3d px  %s %d px high\n", dpi, named.name, quoted.c_str(),
                    drawn.width, room, Utf16::narrow(drawn.face).c_str(), drawn.height);
        EXPECT_LE(drawn.width, room) << named.name << ": " << testing::PrintToString(caption) << " in "
                                     << testing::PrintToString(drawn.face);
    }

    // A file name scrolls sideways in its edit field, but its line must not be cut.
    HWND edit = control(WindowLayout::Control::ImagePath);
    RECT client{};
    GetClientRect(edit, &client);
    EXPECT_LE(measure(edit, L"C:\\Firmware").height, client.bottom - client.top) << "ePGMFileName";
}

// Moved to a monitor of another DPI: the frame Windows suggests, the controls where
// the table puts them at the new DPI, and fonts made again at its size.
TEST_F(WindowFit, ADpiChangeLaysTheWindowOutAgain)
{
    const int other = WindowDpi::of(m_main) == 144 ? 192 : 144;
    RECT frame{};
    GetWindowRect(m_main, &frame);
    const RECT client96{0, 0, WindowLayout::ClientWidth, WindowLayout::ClientHeight};
    RECT nowClient{};
    GetClientRect(m_main, &nowClient);
    // What Windows would suggest: the same frame around the client area at the new DPI.
    RECT suggested{frame.left, frame.top, frame.right + WindowLayout::scaled(client96.right, other) - nowClient.right,
                   frame.bottom + WindowLayout::scaled(client96.bottom, other) - nowClient.bottom};
    SendMessageW(m_main, WM_DPICHANGED, MAKEWPARAM(other, other), reinterpret_cast<LPARAM>(&suggested));

    RECT moved{};
    GetWindowRect(m_main, &moved);
    EXPECT_EQ(moved.left, suggested.left);
    EXPECT_EQ(moved.top, suggested.top);
    EXPECT_EQ(moved.right, suggested.right);
    EXPECT_EQ(moved.bottom, suggested.bottom);
    expectLaidOutAt(other);

    for (const auto& c : WindowLayout::Controls) {
        LOGFONTW font{};
        ASSERT_TRUE(
            GetObjectW(reinterpret_cast<HFONT>(SendMessageW(control(c.id), WM_GETFONT, 0, 0)), sizeof font, &font))
            << c.name;
        EXPECT_EQ(font.lfHeight, -WindowLayout::scaled(WindowLayout::fontPixelHeight(c.font), other)) << c.name;
    }
}
