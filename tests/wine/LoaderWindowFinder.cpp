#include "LoaderWindowFinder.h"
#include "Utf16.h"

#include <algorithm>

#include <chrono>
#include <thread>
#include <vector>

HWND TLoaderControls::*MemberOf(FormLayout::TControl control)
{
    using FormLayout::TControl;
    switch (control) {
    case TControl::lbPrompt: return &TLoaderControls::lbPrompt;
    case TControl::Label1: return &TLoaderControls::Label1;
    case TControl::ePGMFileName: return &TLoaderControls::ePGMFileName;
    case TControl::btSelectPGMFile: return &TLoaderControls::btSelectPGMFile;
    case TControl::btPGMLoad: return &TLoaderControls::btPGMLoad;
    case TControl::Label2: return &TLoaderControls::Label2;
    case TControl::Label3: return &TLoaderControls::Label3;
    case TControl::btVersion: return &TLoaderControls::btVersion;
    case TControl::cbUpdateDB: return &TLoaderControls::cbUpdateDB;
    case TControl::cbAutoSelectCOMPort: return &TLoaderControls::cbAutoSelectCOMPort;
    case TControl::lbCOMPort: return &TLoaderControls::lbCOMPort;
    case TControl::lbPoorPort: return &TLoaderControls::lbPoorPort;
    case TControl::cbPort: return &TLoaderControls::cbPort;
    }
    return &TLoaderControls::main;
}

namespace {
const std::wstring LoaderCaption = Utf16::Wide(FormLayout::Caption);

// The window class another program sees for a kind of control.
const wchar_t* ClassFor(FormLayout::TKind kind)
{
    switch (kind) {
    case FormLayout::TKind::Label: return L"Static";
    case FormLayout::TKind::Edit: return L"Edit";
    case FormLayout::TKind::Button:
    case FormLayout::TKind::CheckBox: return L"Button";
    case FormLayout::TKind::ComboBox: return L"ComboBox";
    }
    return L"";
}

// One look at the window's children; members stay null where nothing matched. A
// control is known by its class and its caption; the edit and the port box by their
// class alone, and the status line is the one label whose text is not fixed.
TLoaderControls LookForControls(HWND main)
{
    TLoaderControls c;
    c.main = main;
    for (HWND child = GetWindow(c.main, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        const std::wstring className = ClassOf(child);
        const std::wstring text = TextOf(child);
        for (const auto& k : FormLayout::Controls) {
            if (k.id == FormLayout::TControl::lbPrompt)
                continue;
            const bool byClassOnly = k.kind == FormLayout::TKind::Edit || k.kind == FormLayout::TKind::ComboBox;
            HWND& member = c.*MemberOf(k.id);
            if (!member && _wcsicmp(className.c_str(), ClassFor(k.kind)) == 0 &&
                (byClassOnly || text == Utf16::Wide(k.caption))) {
                member = child;
                break;
            }
        }
        if (_wcsicmp(className.c_str(), L"Static") == 0 && !c.lbPrompt &&
            std::none_of(std::begin(FormLayout::Controls), std::end(FormLayout::Controls), [&](const auto& k) {
                return c.*MemberOf(k.id) == child;
            }))
            c.lbPrompt = child;
    }
    return c;
}

bool AllFound(const TLoaderControls& c)
{
    for (HWND control : {c.lbPrompt, c.Label1, c.ePGMFileName, c.btSelectPGMFile, c.btPGMLoad, c.Label2,
                         c.Label3, c.btVersion, c.cbUpdateDB, c.cbAutoSelectCOMPort, c.lbCOMPort,
                         c.lbPoorPort, c.cbPort})
        if (!control)
            return false;
    return true;
}

// The window exists before its controls do, and is shown once they all are.
TLoaderControls FindControls()
{
    TLoaderControls c;
    WaitUntil(
        [&] {
            HWND main = FindWindowW(nullptr, LoaderCaption.c_str());
            if (!main || !IsWindowVisible(main))
                return false;
            c = LookForControls(main);
            return AllFound(c);
        },
        20000);
    return c;
}
} // namespace

const TLoaderControls& LoaderControls()
{
    static const TLoaderControls controls = FindControls();
    return controls;
}

std::wstring TextOf(HWND window)
{
    std::vector<wchar_t> text(1024, L'\0');
    DWORD_PTR got = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                             SMTO_ABORTIFHUNG, 5000, &got))
        return L"<no answer>";
    return std::wstring(text.data(), got);
}

std::wstring ClassOf(HWND window)
{
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

RECT PlaceOf(HWND control)
{
    RECT place{};
    GetWindowRect(control, &place);
    MapWindowPoints(HWND_DESKTOP, GetParent(control), reinterpret_cast<POINT*>(&place), 2);
    return place;
}

bool IsChecked(HWND box) { return SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED; }

COLORREF ScreenColourAt(HWND control, int x, int y)
{
    POINT at{x, y};
    ClientToScreen(control, &at);
    HDC screen = GetDC(nullptr);
    const COLORREF colour = GetPixel(screen, at.x, at.y);
    ReleaseDC(nullptr, screen);
    return colour;
}

bool WaitUntil(const std::function<bool()>& done, int milliseconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

HWND OwnedDialog(const wchar_t* caption)
{
    struct TSearch {
        HWND owner;
        const wchar_t* caption;
        HWND found;
    } search{LoaderControls().main, caption, nullptr};
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<TSearch*>(param);
            if (GetWindow(window, GW_OWNER) == s->owner && IsWindowVisible(window) &&
                ClassOf(window) == L"#32770" && TextOf(window) == s->caption) {
                s->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::wstring DialogTexts(HWND dialog)
{
    std::wstring texts;
    EnumChildWindows(
        dialog,
        [](HWND child, LPARAM param) -> BOOL {
            auto* all = reinterpret_cast<std::wstring*>(param);
            *all += TextOf(child) + L"|";
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&texts));
    return texts;
}
