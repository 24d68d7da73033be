#include "LoaderWindowFinder.h"

#include "QuorvelVersion.h"

#include <chrono>
#include <thread>
#include <vector>

namespace {
constexpr const wchar_t* LoaderCaption = L"Quorvel Firmware Loader";

// One look at the window's children; members stay null where nothing matched.
TLoaderControls LookForControls(HWND main)
{
    TLoaderControls c;
    c.main = main;
    struct TByText {
        const wchar_t* className;
        const wchar_t* text;
        HWND TLoaderControls::*member;
    };
    const TByText known[] = {
        {L"Static", L"Firmware File:", &TLoaderControls::Label1},
        {L"Static", L"Quorvel Firmware Loader", &TLoaderControls::Label2},
        {L"Static", L"Ver. " QUORVEL_VERSION_SHORT, &TLoaderControls::Label3},
        {L"Static", L"COM Port", &TLoaderControls::lbCOMPort},
        {L"Static", L"Low-throughput USB-to-Serial adapter is sending buffered data. Please be patient.",
         &TLoaderControls::lbPoorPort},
        {L"Edit", nullptr, &TLoaderControls::ePGMFileName},
        {L"ComboBox", nullptr, &TLoaderControls::cbPort},
        {L"Button", L"&Browse", &TLoaderControls::btSelectPGMFile},
        {L"Button", L"&Update", &TLoaderControls::btPGMLoad},
        {L"Button", L"HC. &Version", &TLoaderControls::btVersion},
        {L"Button", L"Enforce database update", &TLoaderControls::cbUpdateDB},
        {L"Button", L"Auto-detect COM Port", &TLoaderControls::cbAutoSelectCOMPort},
    };
    for (HWND child = GetWindow(c.main, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        const std::wstring className = ClassOf(child);
        const std::wstring text = TextOf(child);
        bool matched = false;
        for (const auto& k : known)
            if (!matched && _wcsicmp(className.c_str(), k.className) == 0 &&
                (!k.text || text == k.text) && !(c.*k.member)) {
                c.*k.member = child;
                matched = true;
            }
        // The status line is the one label whose text is not fixed.
        if (!matched && _wcsicmp(className.c_str(), L"Static") == 0 && !c.lbPrompt)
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
            HWND main = FindWindowW(nullptr, LoaderCaption);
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
