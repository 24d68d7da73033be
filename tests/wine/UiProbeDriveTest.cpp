// Drives the running QuorvelLoader.exe with the messages a user's clicks and keys
// produce, against the simulator on COM5, and watches what the window shows. The
// tests run in the order written and leave the window as the next one needs it:
// they are one user session.
#include "LoaderWindowFinder.h"
#include "text/Utf16.h"
#include "WineTestOptions.h"

#include <gtest/gtest.h>

#include <string>

using namespace quorvel;

namespace {
constexpr const wchar_t* VersionReport = L"Hardware:3.02   Firmware:4.12   Database:2.07";
constexpr const wchar_t* Complete = L"Update Complete.";
constexpr const wchar_t* Erasing = L"Erasing flash ROM";
constexpr const wchar_t* UpdateFailed = L"Firmware update failed. Cycle power to Quorvel and try again!";
// The file dialog's file-name field and file-type box.
constexpr int FileNameField = 0x47C;
constexpr int FileNameEdit = 0x480;
constexpr int FileTypeBox = 0x470;

// A click as the button itself would get it from the mouse. Posted: the loader may
// run a long handler (or a modal dialog) inside it.
void click(HWND control) { PostMessageW(control, BM_CLICK, 0, 0); }

void clickAndWait(HWND control)
{
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(control, BM_CLICK, 0, 0, SMTO_NORMAL, 10000, &ignored);
}

void type(HWND edit, const std::wstring& text)
{
    for (wchar_t ch : text)
        SendMessageW(edit, WM_CHAR, ch, 1);
}

HWND waitForDialog(const wchar_t* caption, int milliseconds)
{
    HWND dialog = nullptr;
    waitUntil([&] { return (dialog = ownedDialog(caption)) != nullptr; }, milliseconds);
    return dialog;
}

// Dismisses an error box so that a failing test does not leave the loader stuck.
void closeAnyErrorBox()
{
    if (HWND box = ownedDialog(L"Error"))
        PostMessageW(box, WM_COMMAND, IDOK, 0);
}

// Alt+letter as the keyboard delivers it to the focused control: IsDialogMessage
// in the loader's loop finds the control whose caption marks that letter.
void pressAlt(HWND focused, wchar_t letter) { PostMessageW(focused, WM_SYSCHAR, letter, 1 << 29); }

// Whether the status line's background shows `colour` within 3 s (the window
// repaints when it gets to it). Read a few pixels in from the line's left end:
// message boxes, centred on the window, do not reach there, nor does the text.
testing::AssertionResult promptShows(COLORREF colour)
{
    COLORREF seen = CLR_INVALID;
    if (waitUntil([&] { return (seen = screenColourAt(loaderControls().statusLine, 3, 3)) == colour; }, 3000))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the status line shows RGB(" << int(GetRValue(seen)) << ", "
                                       << int(GetGValue(seen)) << ", " << int(GetBValue(seen)) << ")";
}

// Whether any pixel of a control's client area shows `colour` on the screen.
bool anyPixelIn(HWND control, COLORREF colour)
{
    RECT area{};
    GetClientRect(control, &area);
    for (int y = 0; y < area.bottom; ++y)
        for (int x = 0; x < area.right; ++x)
            if (screenColourAt(control, x, y) == colour)
                return true;
    return false;
}

void useManualPort(const std::wstring& port)
{
    const auto& c = loaderControls();
    if (isChecked(c.autoDetect))
        clickAndWait(c.autoDetect);
    SendMessageW(c.portBox, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(port.c_str()));
}
} // namespace

TEST(DriveLoader, AutoDetectBoxSwitchesThePortBox)
{
    const auto& c = loaderControls();
    ASSERT_TRUE(c.main);
    ASSERT_TRUE(isChecked(c.autoDetect));
    clickAndWait(c.autoDetect);
    EXPECT_FALSE(isChecked(c.autoDetect));
    EXPECT_TRUE(IsWindowEnabled(c.portBox));
    clickAndWait(c.autoDetect);
    EXPECT_TRUE(isChecked(c.autoDetect));
    EXPECT_FALSE(IsWindowEnabled(c.portBox));
}

TEST(DriveLoader, TypingAFileNameEnablesUpdate)
{
    const auto& c = loaderControls();
    ASSERT_TRUE(c.main);
    type(c.imagePath, L"x");
    EXPECT_TRUE(IsWindowEnabled(c.updateButton));
    SendMessageW(c.imagePath, EM_SETSEL, 0, -1);
    SendMessageW(c.imagePath, WM_CLEAR, 0, 0);
    EXPECT_EQ(textOf(c.imagePath), L"");
    EXPECT_FALSE(IsWindowEnabled(c.updateButton));
}

TEST(DriveLoader, BrowseShowsTheFirmwareFilterAndCancelKeepsTheTypedName)
{
    const auto& c = loaderControls();
    ASSERT_TRUE(c.main);
    type(c.imagePath, L"typed.QVF");
    ASSERT_TRUE(IsWindowEnabled(c.updateButton));
    pressAlt(c.imagePath, L'b');
    HWND dialog = waitForDialog(L"Open", 10000);
    ASSERT_TRUE(dialog) << "no open-file dialog";

    HWND types = GetDlgItem(dialog, FileTypeBox);
    ASSERT_TRUE(types);
    EXPECT_EQ(SendMessageW(types, CB_GETCOUNT, 0, 0), 1) << "one filter only";
    wchar_t filter[64] = {};
    SendMessageW(types, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(filter));
    EXPECT_EQ(std::wstring(filter), L"Quorvel Firmware File[*.QVF]");

    PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(waitUntil([&] { return !IsWindow(dialog); }, 5000)) << "the dialog stayed";
    // The core keeps a name the user typed when the dialog is cancelled.
    EXPECT_EQ(textOf(c.imagePath), L"typed.QVF");
    EXPECT_TRUE(IsWindowEnabled(c.updateButton));
    SendMessageW(c.imagePath, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
    EXPECT_FALSE(IsWindowEnabled(c.updateButton));
}

TEST(DriveLoader, BrowseChoosesTheImage)
{
    REQUIRE_OPTION(wineTestOptions().image);
    const auto& c = loaderControls();
    ASSERT_TRUE(c.main);
    const std::wstring image = Utf16::wide(wineTestOptions().image);
    click(c.browseButton);
    HWND dialog = waitForDialog(L"Open", 10000);
    ASSERT_TRUE(dialog) << "no open-file dialog";
    HWND name = GetDlgItem(dialog, FileNameField);
    if (!name)
        name = GetDlgItem(dialog, FileNameEdit);
    ASSERT_TRUE(name) << "no file-name field in the dialog: " << testing::PrintToString(dialogTexts(dialog));
    // Typed without its extension: the dialog adds the default one, QVF.
    ASSERT_GT(image.size(), 4u);
    ASSERT_EQ(_wcsicmp(image.c_str() + image.size() - 4, L".QVF"), 0) << "the image is to end in .QVF";
    const std::wstring typed = image.substr(0, image.size() - 4);
    SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(typed.c_str()));
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);

    EXPECT_TRUE(waitUntil([&] { return !IsWindow(dialog); }, 10000));
    EXPECT_EQ(_wcsicmp(textOf(c.imagePath).c_str(), image.c_str()), 0) << "the edit does not hold the chosen file";
    EXPECT_TRUE(IsWindowEnabled(c.updateButton));
}

// Started as Explorer's "Open with" starts it, with the image's path: Firmware File
// holds that path exactly, and Update may be clicked.
TEST(OpenedLoader, StartedWithAnImageShowsIt)
{
    REQUIRE_OPTION(wineTestOptions().image);
    const auto& c = loaderControls();
    ASSERT_TRUE(c.main);
    EXPECT_EQ(textOf(c.imagePath), Utf16::wide(wineTestOptions().image));
    EXPECT_TRUE(IsWindowEnabled(c.updateButton));
    EXPECT_TRUE(IsWindowEnabled(c.browseButton));
    EXPECT_EQ(textOf(c.statusLine), L"");
}

TEST(DriveLoader, AltVShowsTheVersions)
{
    const auto& c = loaderControls();
    ASSERT_TRUE(c.main);
    useManualPort(Utf16::wide(wineTestOptions().port));
    pressAlt(c.imagePath, L'v');
    const bool shown = waitUntil([&] { return textOf(c.statusLine) == VersionReport; }, 20000);
    closeAnyErrorBox();
    ASSERT_TRUE(shown) << "status line: " << testing::PrintToString(textOf(c.statusLine));
    EXPECT_FALSE(isChecked(c.autoDetect));
    EXPECT_FALSE(IsWindowEnabled(c.portBox));
    EXPECT_EQ(textOf(c.portBox), Utf16::wide(wineTestOptions().port));
    EXPECT_TRUE(waitUntil([&] { return IsWindowEnabled(c.versionButton) != FALSE; }, 5000));
    EXPECT_TRUE(promptShows(GetSysColor(COLOR_BTNFACE)));
}

TEST(DriveLoader, UpdateOfTheChosenImage)
{
    const auto& c = loaderControls();
    ASSERT_TRUE(c.main);
    ASSERT_TRUE(IsWindowEnabled(c.updateButton)) << "no image chosen";
    pressAlt(c.imagePath, L'u');
    EXPECT_TRUE(waitUntil([&] { return !IsWindowEnabled(c.versionButton); }, 10000))
        << "the action controls stay enabled during an update";
    bool sawProgress = false;
    const bool done = waitUntil(
        [&] {
            const std::wstring prompt = textOf(c.statusLine);
            sawProgress = sawProgress || (!prompt.empty() && prompt.back() == L'%');
            return prompt == Complete || ownedDialog(L"Error") != nullptr;
        },
        240000);
    HWND error = ownedDialog(L"Error");
    EXPECT_FALSE(error) << "error box: " << testing::PrintToString(error ? dialogTexts(error) : L"");
    closeAnyErrorBox();
    ASSERT_TRUE(done) << "no end within 4 minutes";
    EXPECT_EQ(textOf(c.statusLine), Complete);
    EXPECT_TRUE(sawProgress) << "no percentage was shown";
    EXPECT_TRUE(IsWindowEnabled(c.versionButton));
    EXPECT_TRUE(promptShows(RGB(0, 255, 0))) << "lime green after the update";
}

// With an acknowledgement 6.5 s late (the simulator is told so), the slow-adapter
// notice appears, in red, and the update still completes.
TEST(DriveLoader, SlowAcknowledgementShowsTheRedNotice)
{
    const auto& c = loaderControls();
    ASSERT_TRUE(c.main);
    ASSERT_TRUE(IsWindowEnabled(c.updateButton)) << "no image chosen";
    ASSERT_FALSE(IsWindowVisible(c.poorPortNotice));
    click(c.updateButton);
    const bool shown = waitUntil([&] { return IsWindowVisible(c.poorPortNotice) != FALSE; }, 60000);
    bool red = false;
    if (shown)
        waitUntil([&] { return red = anyPixelIn(c.poorPortNotice, RGB(255, 0, 0)); }, 1000);
    const bool done =
        waitUntil([&] { return textOf(c.statusLine) == Complete || ownedDialog(L"Error") != nullptr; }, 240000);
    EXPECT_FALSE(ownedDialog(L"Error")) << "the update failed";
    closeAnyErrorBox();
    EXPECT_TRUE(shown) << "no slow-adapter notice";
    EXPECT_TRUE(red) << "the notice's text is not red";
    EXPECT_TRUE(done);
}

// Closing the window while an update writes: the update fails at its next
// acknowledgement and reports it; the program ends only once that is dismissed and
// the handler has returned.
TEST(CloseLoader, ClosingDuringAnUpdateEndsItAfterItsReport)
{
    const auto& c = loaderControls();
    ASSERT_TRUE(c.main);
    ASSERT_TRUE(IsWindowEnabled(c.updateButton)) << "no image chosen";
    DWORD processId = 0;
    GetWindowThreadProcessId(c.main, &processId);
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    ASSERT_TRUE(process);

    click(c.updateButton);
    // Close while the program region is written, after the erase: a failure there
    // is reported on a red status line.
    bool erased = false;
    ASSERT_TRUE(waitUntil(
        [&] {
            const std::wstring prompt = textOf(c.statusLine);
            erased = erased || prompt == Erasing;
            return erased && !prompt.empty() && prompt.back() == L'%';
        },
        60000))
        << "the update did not get to writing the program";
    PostMessageW(c.main, WM_CLOSE, 0, 0);

    HWND report = waitForDialog(L"Error", 60000);
    ASSERT_TRUE(report) << "no failure report after the close";
    EXPECT_NE(dialogTexts(report).find(UpdateFailed), std::wstring::npos);
    EXPECT_TRUE(promptShows(RGB(255, 0, 0))) << "red while the failure is reported";
    EXPECT_TRUE(IsWindow(c.main)) << "the window went while its handler still ran";
    EXPECT_EQ(WaitForSingleObject(process, 0), static_cast<DWORD>(WAIT_TIMEOUT));

    PostMessageW(report, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(WaitForSingleObject(process, 10000), static_cast<DWORD>(WAIT_OBJECT_0))
        << "the program did not end after its handler returned";
    DWORD exitCode = 1;
    GetExitCodeProcess(process, &exitCode);
    EXPECT_EQ(exitCode, 0u);
    CloseHandle(process);
}

TEST(CloseLoader, ClosingWhenIdleEndsTheProgram)
{
    const auto& c = loaderControls();
    ASSERT_TRUE(c.main);
    DWORD processId = 0;
    GetWindowThreadProcessId(c.main, &processId);
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    ASSERT_TRUE(process);
    PostMessageW(c.main, WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForSingleObject(process, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
    CloseHandle(process);
}

// Not a check of the window but the benchmark's instrument (run-wine-tests.sh --bench):
// one update driven as a user would, with a mark left just before the click and one
// when the window shows the end, so that the script can read the loader's CPU time
// from outside in between.
TEST(BenchLoader, OneUpdate)
{
    REQUIRE_OPTION(wineTestOptions().image);
    REQUIRE_OPTION(wineTestOptions().mark);
    const auto& c = loaderControls();
    ASSERT_TRUE(c.main);
    auto mark = [](const char* name) {
        const std::wstring path = Utf16::wide(wineTestOptions().mark) + L"\\" + Utf16::wide(name);
        HANDLE file =
            CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
        return file != INVALID_HANDLE_VALUE;
    };
    useManualPort(Utf16::wide(wineTestOptions().port));
    const std::wstring image = Utf16::wide(wineTestOptions().image);
    SendMessageW(c.imagePath, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(image.c_str()));
    ASSERT_TRUE(IsWindowEnabled(c.updateButton));
    ASSERT_TRUE(mark("clicked"));
    click(c.updateButton);
    const bool done =
        waitUntil([&] { return textOf(c.statusLine) == Complete || ownedDialog(L"Error") != nullptr; }, 600000);
    ASSERT_TRUE(mark("done"));
    EXPECT_FALSE(ownedDialog(L"Error")) << "the update failed";
    closeAnyErrorBox();
    EXPECT_TRUE(done);
}
