// QuorvelLoader.exe as it starts, looked at from outside: its frame, where every
// control sits at 96 dpi, the tab order and the controls' first state.
#include "LoaderWindowFinder.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

using namespace quorvel;

namespace {
// Goes from a window back to its layout name: memberOf gives the member of loaderControls() that
// holds a control's handle, and the first layout entry whose handle equals the one asked for
// supplies the name.
const char* nameOf(HWND control)
{
    for (const auto& c : WindowLayout::Controls)
        if (loaderControls().*memberOf(c.id) == control)
            return c.name;
    // A window the layout does not list gets a name no expected list contains, so a stray tab stop
    // fails the order comparison and shows in its output.
    return "?";
}
} // namespace

TEST(LoaderWindow, CaptionFrameAndClientArea)
{
    const HWND main = loaderControls().main;
    ASSERT_TRUE(main) << "no window captioned \"Quorvel Firmware Loader\"";
    RECT client{};
    GetClientRect(main, &client);
    EXPECT_EQ(client.right - client.left, 483);
    EXPECT_EQ(client.bottom - client.top, 243);

    const LONG_PTR style = GetWindowLongPtrW(main, GWL_STYLE);
    EXPECT_TRUE(style & WS_CAPTION);
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_TRUE(style & WS_MINIMIZEBOX);
    EXPECT_FALSE(style & WS_MAXIMIZEBOX) << "no maximise";
    EXPECT_FALSE(style & WS_THICKFRAME) << "a single, fixed border";

    RECT frame{};
    GetWindowRect(main, &frame);
    // Both halves are integer divisions, hence the tolerance of 1: on a screen 1024 wide, a frame
    // from 267 to 756 has its middle at 511, the screen at 512.
    EXPECT_NEAR((frame.left + frame.right) / 2, GetSystemMetrics(SM_CXSCREEN) / 2, 1);
    EXPECT_NEAR((frame.top + frame.bottom) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 1);
}

// The icon that Explorer, the taskbar and the caption show comes from the exe's
// first icon group. (Wine answers no WM_GETICON from another process, so the
// caption's icon is seen in the screenshot only.)
TEST(LoaderWindow, ExeCarriesItsIcon)
{
    ASSERT_TRUE(loaderControls().main);
    DWORD processId = 0;
    GetWindowThreadProcessId(loaderControls().main, &processId);
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    ASSERT_TRUE(process);
    wchar_t path[MAX_PATH] = {};
    // In: the buffer's size in characters. Out: the length of the path written.
    DWORD size = MAX_PATH;
    ASSERT_TRUE(QueryFullProcessImageNameW(process, 0, path, &size));
    CloseHandle(process);

    // Mapped as data, the exe only serves its resources: none of its code runs in the test
    // process.
    HMODULE exe = LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_TRUE(exe) << "cannot read " << testing::PrintToString(std::wstring(path));
    EXPECT_TRUE(FindResourceW(exe, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14))) << "no icon group 1";
    for (int side : {16, 32, 48}) {
        HANDLE icon = LoadImageW(exe, MAKEINTRESOURCEW(1), IMAGE_ICON, side, side, 0);
        EXPECT_TRUE(icon) << side << " pixels";
        // Loaded without LR_SHARED, the icon belongs to the caller, who has to destroy it.
        if (icon)
            DestroyIcon(static_cast<HICON>(icon));
    }
    FreeLibrary(exe);
}

TEST(LoaderWindow, ControlsSitWhereTheLayoutPutsThem)
{
    ASSERT_TRUE(loaderControls().main);
    // The port box is measured closed: its edit field.
    for (const auto& place : WindowLayout::Controls) {
        SCOPED_TRACE(place.name);
        const HWND control = loaderControls().*memberOf(place.id);
        // Ends the test here, since a null handle has no place to measure.
        ASSERT_TRUE(control) << "not found by its class and text";
        const RECT at = placeOf(control);
        EXPECT_EQ(at.left, place.left);
        EXPECT_EQ(at.top, place.top);
        EXPECT_EQ(at.right - at.left, place.width);
        EXPECT_EQ(at.bottom - at.top, place.height);
    }
}

// Another program may address a control by its identifier (GetDlgItem, or the
// WM_COMMAND it watches for): each keeps its number, whatever the code calls it.
TEST(LoaderWindow, ControlsKeepTheirIdentifiers)
{
    ASSERT_TRUE(loaderControls().main);
    // Written out here rather than taken from the layout, so that a number changed there fails the
    // test. Rows are matched by name, so their order does not matter; a control added to the
    // layout needs a row here.
    const struct {
        const char* name;
        int id;
    } identifiers[] = {{"ePGMFileName", 100}, {"btSelectPGMFile", 101}, {"btPGMLoad", 102},
                       {"btVersion", 103},    {"cbUpdateDB", 104},      {"cbAutoSelectCOMPort", 105},
                       {"cbPort", 106},       {"lbPrompt", 107},        {"lbPoorPort", 108},
                       {"Label1", 109},       {"Label2", 110},          {"Label3", 111},
                       {"lbCOMPort", 112}};
    for (const auto& c : WindowLayout::Controls) {
        SCOPED_TRACE(c.name);
        const auto known = std::find_if(std::begin(identifiers), std::end(identifiers),
                                        [&](const auto& i) { return std::string(i.name) == c.name; });
        // Has to precede any use of known, which must not be dereferenced at the end of the table.
        ASSERT_NE(known, std::end(identifiers)) << "a control without a known identifier";
        const HWND control = loaderControls().*memberOf(c.id);
        ASSERT_TRUE(control) << "not found by its class and text";
        EXPECT_EQ(GetDlgCtrlID(control), known->id);
    }
}

TEST(LoaderWindow, TabOrderRunsAsListed)
{
    const auto& c = loaderControls();
    ASSERT_TRUE(c.main);
    // Tab moves through the WS_TABSTOP children in their z-order.
    std::vector<std::string> order;
    // GW_CHILD gives the topmost child and GW_HWNDNEXT the one below it. Only direct children are
    // visited, so the edit field inside the port box does not count as a stop of its own.
    for (HWND child = GetWindow(c.main, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if (GetWindowLongPtrW(child, GWL_STYLE) & WS_TABSTOP)
            order.push_back(nameOf(child));
    // btPGMLoad and cbPort belong here although they start disabled: Tab skips them then, but they
    // keep the WS_TABSTOP style.
    const std::vector<std::string> expected = {"ePGMFileName", "btSelectPGMFile", "cbUpdateDB", "cbAutoSelectCOMPort",
                                               "btPGMLoad",    "btVersion",       "cbPort"};
    EXPECT_EQ(order, expected);
}

// Holds only for a loader nobody has operated yet, as the driving tests change these same
// controls.
TEST(LoaderWindow, StartState)
{
    const auto& c = loaderControls();
    ASSERT_TRUE(c.main);
    EXPECT_EQ(textOf(c.imagePath), L"");
    EXPECT_FALSE(IsWindowEnabled(c.updateButton)) << "Update waits for a file name";
    EXPECT_TRUE(IsWindowEnabled(c.versionButton));
    EXPECT_TRUE(IsWindowEnabled(c.browseButton));
    EXPECT_TRUE(isChecked(c.enforceDatabase));
    EXPECT_TRUE(isChecked(c.autoDetect));
    EXPECT_FALSE(IsWindowEnabled(c.portBox));
    EXPECT_EQ(textOf(c.portBox), L"COM1");
    EXPECT_FALSE(IsWindowVisible(c.poorPortNotice));
    EXPECT_TRUE(IsWindowVisible(c.statusLine));

    // 128 items, COM1 to COM128, in order.
    ASSERT_EQ(SendMessageW(c.portBox, CB_GETCOUNT, 0, 0), 128);
    // First, last and the first two-digit name. Index 9 must give COM10; a list sorted as text
    // would run COM1, COM10, COM100 and have COM107 there.
    for (int index : {0, 9, 127}) {
        // CB_GETLBTEXT is not told the buffer's size, so this has to hold the longest item,
        // COM128, and its terminator.
        wchar_t item[16] = {};
        SendMessageW(c.portBox, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(item));
        EXPECT_EQ(std::wstring(item), L"COM" + std::to_wstring(index + 1));
    }
    // The low two bits hold the combo box kind as a number, not as flags: CBS_DROPDOWNLIST is 3
    // and contains the bit of CBS_DROPDOWN, 2, so the whole value is compared.
    EXPECT_EQ(GetWindowLongPtrW(c.portBox, GWL_STYLE) & 3, CBS_DROPDOWN) << "an editable drop-down";
}

TEST(LoaderWindow, UpdateDBCarriesTheOnlyTooltip)
{
    const auto& c = loaderControls();
    ASSERT_TRUE(c.main);
    struct Tips {
        HWND owner;
        std::vector<HWND> found;
    } tips{c.main, {}};
    // A tooltip is a top-level window owned by the main one, not its child, so a walk through the
    // children would miss it. The callback captures nothing and reaches tips through the LPARAM.
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            auto* t = reinterpret_cast<Tips*>(param);
            if (GetWindow(window, GW_OWNER) == t->owner && classOf(window) == TOOLTIPS_CLASSW)
                t->found.push_back(window);
            // Continues after a match, so that a second tooltip window would be counted too.
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&tips));
    ASSERT_EQ(tips.found.size(), 1u);
    EXPECT_EQ(SendMessageW(tips.found[0], TTM_GETTOOLCOUNT, 0, 0), 1);
}
