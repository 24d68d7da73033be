#include "Win32UpdateWindow.h"

#include "CaptionFit.h"
#include "Clock.h"
#include "ComPort.h"
#include "FormLayout.h"
#include "WindowText.h"
#include "f_Update.h"
#include "resource.h"

#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <exception>
#include <string>

using namespace FormLayout;

namespace {
constexpr const wchar_t* WindowClass = L"TfUpdate";
constexpr COLORREF PromptRed = RGB(255, 0, 0);
constexpr COLORREF PromptLime = RGB(0, 255, 0);
constexpr COLORREF PoorPortText = RGB(255, 0, 0);

int IdOf(TControl control)
{
    switch (control) {
    case TControl::ePGMFileName: return idPGMFileName;
    case TControl::btSelectPGMFile: return idSelectPGMFile;
    case TControl::btPGMLoad: return idPGMLoad;
    case TControl::btVersion: return idVersion;
    case TControl::cbUpdateDB: return idUpdateDB;
    case TControl::cbAutoSelectCOMPort: return idAutoSelectCOMPort;
    case TControl::cbPort: return idPort;
    }
    return 0;
}

HFONT CreateFormFont(TFont font)
{
    return CreateFontW(FontHeight(font), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, FontFace);
}
} // namespace

TWin32UpdateWindow::TWin32UpdateWindow(HINSTANCE instance) : FInstance(instance) {}

TWin32UpdateWindow::~TWin32UpdateWindow()
{
    if (FHwnd)
        DestroyWindow(FHwnd);
    for (HFONT font : FFonts)
        if (font)
            DeleteObject(font);
    for (HFONT font : FFittedFonts)
        DeleteObject(font);
    if (FRedBrush)
        DeleteObject(FRedBrush);
    if (FLimeBrush)
        DeleteObject(FLimeBrush);
}

bool TWin32UpdateWindow::Create()
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = FInstance;
    windowClass.hIcon = LoadIconW(FInstance, MAKEINTRESOURCEW(IDI_QUORVEL));
    windowClass.hIconSm = static_cast<HICON>(
        LoadImageW(FInstance, MAKEINTRESOURCEW(IDI_QUORVEL), IMAGE_ICON,
                   GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    windowClass.lpszClassName = WindowClass;
    if (!RegisterClassExW(&windowClass))
        return false;

    RECT frame{0, 0, ClientWidth, ClientHeight};
    AdjustWindowRect(&frame, WindowStyle, FALSE);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    const int left = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    const int top = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    CreateWindowExW(0, WindowClass, Caption, WindowStyle, left, top, width, height, nullptr,
                    nullptr, FInstance, this);
    if (!FHwnd)
        return false;

    FFonts[0] = CreateFormFont(TFont::Normal);
    FFonts[1] = CreateFormFont(TFont::Heading);
    FFonts[2] = CreateFormFont(TFont::Prompt);
    FRedBrush = CreateSolidBrush(PromptRed);
    FLimeBrush = CreateSolidBrush(PromptLime);
    SendMessageW(FHwnd, WM_SETFONT, reinterpret_cast<WPARAM>(FFonts[0]), FALSE);
    // Also on the window itself, so that the taskbar, Alt+Tab and other programs
    // asking the window (WM_GETICON) get the icon, not only the class.
    SendMessageW(FHwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(windowClass.hIcon));
    SendMessageW(FHwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(windowClass.hIconSm));
    CreateControls();
    return true;
}

void TWin32UpdateWindow::CreateControls()
{
    for (const auto& c : Controls) {
        DWORD style = WS_CHILD | c.style | (c.visible ? WS_VISIBLE : 0);
        HWND control = CreateWindowExW(c.exStyle, c.className, c.text, style, c.left, c.top,
                                       c.width, c.height, FHwnd,
                                       reinterpret_cast<HMENU>(static_cast<INT_PTR>(c.id)),
                                       FInstance, nullptr);
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(FFonts[static_cast<int>(c.font)]),
                     FALSE);
    }

    HWND port = Child(idPort);
    for (int n = 1; n <= PortItems; ++n)
        SendMessageW(port, CB_ADDSTRING, 0,
                     reinterpret_cast<LPARAM>((L"COM" + std::to_wstring(n)).c_str()));
    SetWindowTextW(port, L"COM1");
    FitCaptions();
    FitPortBoxHeight(port);
    EnableWindow(port, FALSE);

    SendMessageW(Child(idUpdateDB), BM_SETCHECK, BST_CHECKED, 0);
    SendMessageW(Child(idAutoSelectCOMPort), BM_SETCHECK, BST_CHECKED, 0);
    EnableWindow(Child(idPGMLoad), FALSE);
    AddUpdateDBHint();
}

// Every fixed caption whole in its control, whatever face the system gave for the
// layout's font; the status line's texts change and are fitted as they are shown.
void TWin32UpdateWindow::FitCaptions()
{
    for (const auto& c : Controls) {
        if (c.id == idPrompt || c.id == idPGMFileName)
            continue;
        HWND control = Child(c.id);
        if (HFONT narrowed = CaptionFit::NarrowedFont(control, FFonts[static_cast<int>(c.font)])) {
            FFittedFonts.push_back(narrowed);
            SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(narrowed), FALSE);
        }
    }
}

// A drop-down's edit field takes its height from the font, not from the window's
// size. With "MS Sans Serif" 8 pt it is the layout's 21 pixels; with another face
// (a system that substitutes the font) the field is sized to 21 all the same.
void TWin32UpdateWindow::FitPortBoxHeight(HWND port)
{
    RECT field{};
    GetWindowRect(port, &field);
    const int now = field.bottom - field.top;
    if (now == PortFieldHeight)
        return;
    const LRESULT itemHeight = SendMessageW(port, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0);
    if (itemHeight > 0)
        SendMessageW(port, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1),
                     itemHeight + PortFieldHeight - now);
}

void TWin32UpdateWindow::AddUpdateDBHint()
{
    FHint = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP,
                            CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, FHwnd,
                            nullptr, FInstance, nullptr);
    TOOLINFOW tool{};
    // Without a visual-styles manifest the common controls are version 5, which
    // refuses the larger structure of version 6.
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = FHwnd;
    tool.uId = reinterpret_cast<UINT_PTR>(Child(idUpdateDB));
    tool.lpszText = const_cast<wchar_t*>(UpdateDBHint);
    SendMessageW(FHint, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

void TWin32UpdateWindow::Show()
{
    ShowWindow(FHwnd, SW_SHOW);
    UpdateWindow(FHwnd);
    SetFocus(Child(idPGMFileName));
}

int TWin32UpdateWindow::Run()
{
    MSG msg{};
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
        Dispatch(msg);
    return static_cast<int>(msg.wParam);
}

void TWin32UpdateWindow::Dispatch(MSG& msg)
{
    // IsDialogMessage gives the plain window a dialog's keyboard: Tab and the
    // arrow keys between controls, Alt+letter for the captions' accelerators.
    if (FHwnd && IsDialogMessageW(FHwnd, &msg))
        return;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
}

LRESULT CALLBACK TWin32UpdateWindow::WindowProc(HWND hwnd, UINT message, WPARAM wParam,
                                                LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        auto* self = static_cast<TWin32UpdateWindow*>(create->lpCreateParams);
        self->FHwnd = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<TWin32UpdateWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self)
        return DefWindowProcW(hwnd, message, wParam, lParam);
    return self->HandleMessage(message, wParam, lParam);
}

LRESULT TWin32UpdateWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        OnCommand(LOWORD(wParam), HIWORD(wParam));
        return 0;
    case WM_CTLCOLORSTATIC:
        return OnColourStatic(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    case WM_CLOSE:
        OnClose();
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case WM_NCDESTROY: {
        HWND hwnd = FHwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        FHwnd = nullptr;
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    default:
        return DefWindowProcW(FHwnd, message, wParam, lParam);
    }
}

template <typename THandler> void TWin32UpdateWindow::RunHandler(THandler handler)
{
    if (!FCore)
        return;
    ++FHandlerDepth;
    try {
        handler(*FCore);
    } catch (const std::exception& error) {
        // What the core lets through (a read error in the image file) ends the
        // operation; the user sees it like any other error of the program.
        MessageBoxW(FHwnd, Utf16FromUtf8(error.what()).c_str(), Caption, MB_OK | MB_ICONERROR);
    }
    --FHandlerDepth;
    if (FHandlerDepth == 0 && FCloseRequested && FHwnd)
        DestroyWindow(FHwnd);
}

void TWin32UpdateWindow::OnCommand(int id, int code)
{
    switch (id) {
    case idPGMFileName:
        if (code == EN_CHANGE && !FSettingText)
            RunHandler([](TfUpdate& core) { core.ePGMFileNameChange(); });
        break;
    case idSelectPGMFile:
        if (code == BN_CLICKED)
            RunHandler([](TfUpdate& core) { core.btSelectPGMFileClick(); });
        break;
    case idAutoSelectCOMPort:
        if (code == BN_CLICKED)
            RunHandler([](TfUpdate& core) { core.cbAutoSelectCOMPortClick(); });
        break;
    case idPGMLoad:
        if (code == BN_CLICKED)
            RunHandler([](TfUpdate& core) { core.btPGMLoadClick(); });
        break;
    case idVersion:
        if (code == BN_CLICKED)
            RunHandler([](TfUpdate& core) { core.btVersionClick(); });
        break;
    case IDOK: {
        // Enter, passed on by IsDialogMessage: a window that is no dialog has no
        // default button, so Enter clicks the focused push button, as a dialog would.
        HWND focus = GetFocus();
        const int focusId = focus && GetParent(focus) == FHwnd ? GetDlgCtrlID(focus) : 0;
        if (focusId == idSelectPGMFile || focusId == idPGMLoad || focusId == idVersion)
            SendMessageW(focus, BM_CLICK, 0, 0);
        break;
    }
    default:
        break;
    }
}

LRESULT TWin32UpdateWindow::OnColourStatic(HDC dc, HWND control)
{
    if (control == Child(idPrompt)) {
        HBRUSH brush = FPromptColour == TPromptColour::Red    ? FRedBrush
                       : FPromptColour == TPromptColour::Lime ? FLimeBrush
                                                              : GetSysColorBrush(COLOR_BTNFACE);
        COLORREF colour = FPromptColour == TPromptColour::Red    ? PromptRed
                          : FPromptColour == TPromptColour::Lime ? PromptLime
                                                                 : GetSysColor(COLOR_BTNFACE);
        SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
        SetBkColor(dc, colour);
        return reinterpret_cast<LRESULT>(brush);
    }
    if (control == Child(idPoorPort)) {
        SetTextColor(dc, PoorPortText);
        SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    return DefWindowProcW(FHwnd, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                          reinterpret_cast<LPARAM>(control));
}

// Closing sets the core's Quit flag at once, so that a block write waiting for an
// acknowledgement gives up. The window itself may only go once no handler of the
// core is running any more: the handler is still on the stack below this message,
// pumping messages, and will touch the window again before it returns.
void TWin32UpdateWindow::OnClose()
{
    if (FCore)
        FCore->FormClose();
    FCloseRequested = true;
    if (FHandlerDepth == 0)
        DestroyWindow(FHwnd);
}

HWND TWin32UpdateWindow::Control(TControl control) const { return Child(IdOf(control)); }

void TWin32UpdateWindow::SetPrompt(const std::string& text)
{
    SetWindowTextUtf8(Child(idPrompt), text);
}

void TWin32UpdateWindow::SetPromptColour(TPromptColour colour)
{
    FPromptColour = colour;
    InvalidateRect(Child(idPrompt), nullptr, TRUE);
}

void TWin32UpdateWindow::SetPoorPortVisible(bool visible)
{
    ShowWindow(Child(idPoorPort), visible ? SW_SHOW : SW_HIDE);
}

bool TWin32UpdateWindow::IsChecked(TControl box) const
{
    return SendMessageW(Control(box), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void TWin32UpdateWindow::SetChecked(TControl box, bool checked)
{
    // BM_SETCHECK sends no BN_CLICKED: a change from code reaches no handler.
    SendMessageW(Control(box), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

std::string TWin32UpdateWindow::Text(TControl control) const
{
    return WindowTextUtf8(Control(control));
}

void TWin32UpdateWindow::SetText(TControl control, const std::string& text)
{
    // The edit sends EN_CHANGE from inside SetWindowText; it must not reach the core
    // as if the user had typed.
    FSettingText = true;
    SetWindowTextUtf8(Control(control), text);
    FSettingText = false;
}

bool TWin32UpdateWindow::IsEnabled(TControl control) const
{
    return IsWindowEnabled(Control(control)) != FALSE;
}

void TWin32UpdateWindow::SetEnabled(TControl control, bool enabled)
{
    EnableWindow(Control(control), enabled ? TRUE : FALSE);
}

void TWin32UpdateWindow::ShowError(const std::string& message)
{
    MessageBoxW(FHwnd, Utf16FromUtf8(message).c_str(), L"Error", MB_OK | MB_ICONERROR);
}

bool TWin32UpdateWindow::RunOpenDialog(std::string& fileName)
{
    // Room for a long path; the dialog starts in the folder of the previous choice.
    std::wstring buffer(32768, L'\0');
    std::wstring previous = Utf16FromUtf8(fileName);
    std::copy_n(previous.begin(), std::min(previous.size(), buffer.size() - 1), buffer.begin());

    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = FHwnd;
    dialog.lpstrFilter = L"Quorvel Firmware File[*.QVF]\0*.QVF\0";
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = buffer.data();
    dialog.nMaxFile = static_cast<DWORD>(buffer.size());
    dialog.lpstrDefExt = L"QVF";
    dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_NOCHANGEDIR;
    if (!GetOpenFileNameW(&dialog))
        return false;
    fileName = Utf8FromUtf16(buffer.c_str());
    return true;
}

void TWin32UpdateWindow::ProcessMessages()
{
    MSG msg{};
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // Leave it for the main loop, which ends the program.
            PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        Dispatch(msg);
    }
}

void TWin32UpdateWindow::WaitForEvents(TCOMPort* port, int milliseconds)
{
    ProcessMessages();
    const auto deadline = Clock::After(milliseconds / 1000.0);
    for (;;) {
        if (port && port->InQueCount() != 0)
            return;
        const int left = Clock::MillisecondsUntil(deadline);
        if (left == 0)
            return;
        // The port's handle is not overlapped and cannot be waited on, so with a
        // port the wait looks at its queue every millisecond; the thread sleeps
        // in between and wakes at once for window input.
        const DWORD slice = static_cast<DWORD>(port ? std::min(left, 1) : left);
        if (MsgWaitForMultipleObjectsEx(0, nullptr, slice, QS_ALLINPUT, MWMO_INPUTAVAILABLE) ==
            WAIT_OBJECT_0) {
            ProcessMessages();
            return;
        }
    }
}
