#include "LoaderWindowFinder.h"
#include "text/Utf16.h"

#include <algorithm>

#include <chrono>
#include <thread>
#include <vector>

using namespace quorvel;

HWND LoaderControls::*memberOf(WindowLayout::Control control)
{
    using WindowLayout::Control;
    switch (control) {
    case Control::StatusLine:
        return &LoaderControls::statusLine;
    case Control::ImageLabel:
        return &LoaderControls::imageLabel;
    case Control::ImagePath:
        return &LoaderControls::imagePath;
    case Control::BrowseButton:
        return &LoaderControls::browseButton;
    case Control::UpdateButton:
        return &LoaderControls::updateButton;
    case Control::Heading:
        return &LoaderControls::heading;
    case Control::VersionLine:
        return &LoaderControls::versionLine;
    case Control::VersionButton:
        return &LoaderControls::versionButton;
    case Control::EnforceDatabase:
        return &LoaderControls::enforceDatabase;
    case Control::AutoDetect:
        return &LoaderControls::autoDetect;
    case Control::PortLabel:
        return &LoaderControls::portLabel;
    case Control::PoorPortNotice:
        return &LoaderControls::poorPortNotice;
    case Control::PortBox:
        return &LoaderControls::portBox;
    }
    return &LoaderControls::main;
}

namespace {
const std::wstring LoaderCaption = Utf16::wide(WindowLayout::Caption);

// The window class another program sees for a kind of control.
const wchar_t* classFor(WindowLayout::Kind kind)
{
    switch (kind) {
    case WindowLayout::Kind::Label:
        return L"Static";
    case WindowLayout::Kind::Edit:
        return L"Edit";
    case WindowLayout::Kind::Button:
    case WindowLayout::Kind::CheckBox:
        return L"Button";
    case WindowLayout::Kind::ComboBox:
        return L"ComboBox";
    }
    return L"";
}

// One look at the window's children; members stay null where nothing matched. A
// control is known by its class and its caption; the edit and the port box by their
// class alone, and the status line is the one label whose text is not fixed.
LoaderControls lookForControls(HWND main)
{
    LoaderControls c;
    c.main = main;
    for (HWND child = GetWindow(c.main, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        const std::wstring className = classOf(child);
        const std::wstring text = textOf(child);
        for (const auto& k : WindowLayout::Controls) {
            if (k.id == WindowLayout::Control::StatusLine)
                continue;
            const bool byClassOnly = k.kind == WindowLayout::Kind::Edit || k.kind == WindowLayout::Kind::ComboBox;
            HWND& member = c.*memberOf(k.id);
            if (!member && _wcsicmp(className.c_str(), classFor(k.kind)) == 0 &&
                (byClassOnly || text == Utf16::wide(k.caption))) {
                member = child;
                break;
            }
        }
        if (_wcsicmp(className.c_str(), L"Static") == 0 && !c.statusLine &&
            std::none_of(std::begin(WindowLayout::Controls), std::end(WindowLayout::Controls),
                         [&](const auto& k) { return c.*memberOf(k.id) == child; }))
            c.statusLine = child;
    }
    return c;
}

bool allFound(const LoaderControls& c)
{
    for (HWND control :
         {c.statusLine, c.imageLabel, c.imagePath, c.browseButton, c.updateButton, c.heading, c.versionLine,
          c.versionButton, c.enforceDatabase, c.autoDetect, c.portLabel, c.poorPortNotice, c.portBox})
        if (!control)
            return false;
    return true;
}

// The window exists before its controls do, and is shown once they all are.
LoaderControls findControls()
{
    // After a time-out this holds the last look, perhaps with some members null.
    LoaderControls c;
    waitUntil(
        [&] {
            HWND main = FindWindowW(nullptr, LoaderCaption.c_str());
            if (!main || !IsWindowVisible(main))
                return false;
            c = lookForControls(main);
            return allFound(c);
        },
        20000);
    return c;
}
} // namespace

const LoaderControls& loaderControls()
{
    // A failed search is kept too, so the loader must be up within the first call's wait.
    static const LoaderControls controls = findControls();
    return controls;
}

std::wstring textOf(HWND window)
{
    std::vector<wchar_t> text(1024, L'\0');
    DWORD_PTR got = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG,
                             5000, &got))
        return L"<no answer>";
    return std::wstring(text.data(), got);
}

std::wstring classOf(HWND window)
{
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

RECT placeOf(HWND control)
{
    RECT place{};
    GetWindowRect(control, &place);
    // Maps the RECT as two points: with the parent's client origin at (100, 200), (110, 230, 190,
    // 255) becomes (10, 30, 90, 55).
    MapWindowPoints(HWND_DESKTOP, GetParent(control), reinterpret_cast<POINT*>(&place), 2);
    return place;
}

bool isChecked(HWND box) { return SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED; }

COLORREF screenColourAt(HWND control, int x, int y)
{
    // Reads the screen itself, so the point must be visible and uncovered.
    POINT at{x, y};
    ClientToScreen(control, &at);
    HDC screen = GetDC(nullptr);
    const COLORREF colour = GetPixel(screen, at.x, at.y);
    ReleaseDC(nullptr, screen);
    return colour;
}

bool waitUntil(const std::function<bool()>& done, int milliseconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    // The condition is tested before the clock, so it runs at least once even with a limit of 0.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

HWND ownedDialog(const wchar_t* caption)
{
    struct Search {
        HWND owner;
        const wchar_t* caption;
        HWND found;
    } search{loaderControls().main, caption, nullptr};
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            if (GetWindow(window, GW_OWNER) == s->owner && IsWindowVisible(window) && classOf(window) == L"#32770" &&
                textOf(window) == s->caption) {
                s->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::wstring dialogTexts(HWND dialog)
{
    std::wstring texts;
    // Nested children are included, and each text gets its bar: "OK" and "Cancel" give
    // "OK|Cancel|". The dialog must not be null, or the top-level windows would be listed instead.
    EnumChildWindows(
        dialog,
        [](HWND child, LPARAM param) -> BOOL {
            auto* all = reinterpret_cast<std::wstring*>(param);
            *all += textOf(child) + L"|";
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&texts));
    return texts;
}
