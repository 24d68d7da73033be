#include "Win32UpdateWindow.h"

#include "CaptionFit.h"
#include "f_Update.h"
#include "Utf16.h"
#include "Win32Controls.h"
#include "WindowText.h"
#include "resource.h"

#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <string>

using FormLayout::TFont;
using Win32Controls::IdOf;

namespace {
constexpr const wchar_t* WindowClass = L"TfUpdate";
constexpr COLORREF PromptRed = RGB(255, 0, 0);
constexpr COLORREF PromptLime = RGB(0, 255, 0);
constexpr COLORREF PoorPortText = RGB(255, 0, 0);
// The worker has intents for the window to show.
constexpr UINT WM_APP_INTENTS = WM_APP + 1;

HFONT CreateFormFont(TFont font)
{
    // Negative: the character height, not the cell height.
    return CreateFontW(-FormLayout::FontPixelHeight(font), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                       DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, Utf16::Wide(FormLayout::FontFace).c_str());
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

    RECT frame{0, 0, FormLayout::ClientWidth, FormLayout::ClientHeight};
    AdjustWindowRect(&frame, Win32Controls::WindowStyle, FALSE);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    const int left = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    const int top = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    CreateWindowExW(0, WindowClass, Utf16::Wide(FormLayout::Caption).c_str(), Win32Controls::WindowStyle,
                    left, top, width, height, nullptr, nullptr, FInstance, this);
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
    // Tab moves through the WS_TABSTOP controls in the order they were made: the
    // others first, then those in their tab order.
    const FormLayout::TControlLayout* order[FormLayout::ControlCount] = {};
    size_t made = 0;
    for (const auto& c : FormLayout::Controls)
        if (c.tabIndex < 0)
            order[made++] = &c;
    for (const auto& c : FormLayout::Controls)
        if (c.tabIndex >= 0)
            order[made + static_cast<size_t>(c.tabIndex)] = &c;

    for (const FormLayout::TControlLayout* c : order) {
        const DWORD style = WS_CHILD | Win32Controls::StyleOf(*c) | (c->visible ? WS_VISIBLE : 0) |
                            (c->tabIndex >= 0 ? WS_TABSTOP : 0) | (c->enabled ? 0 : WS_DISABLED);
        const int height = c->height + (c->kind == FormLayout::TKind::ComboBox ? Win32Controls::PortListHeight : 0);
        HWND control = CreateWindowExW(Win32Controls::ExStyleOf(*c), Win32Controls::ClassOf(c->kind),
                                       Utf16::Wide(c->caption).c_str(), style, c->left, c->top, c->width, height,
                                       FHwnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(IdOf(c->id))),
                                       FInstance, nullptr);
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(FFonts[static_cast<int>(c->font)]), FALSE);
        if (c->kind == FormLayout::TKind::CheckBox)
            SendMessageW(control, BM_SETCHECK, c->checked ? BST_CHECKED : BST_UNCHECKED, 0);
    }

    HWND port = Control(TControl::cbPort);
    for (int n = 1; n <= FormLayout::PortItems; ++n)
        SendMessageW(port, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>((L"COM" + std::to_wstring(n)).c_str()));
    SetWindowTextUtf8(port, FormLayout::Layout(TControl::cbPort).caption);
    FitCaptions();
    FitPortBoxHeight(port);
    AddUpdateDBHint();
}

// Every fixed caption whole in its control, whatever face the system gave for the
// layout's font; the status line's texts change and are fitted as they are shown.
void TWin32UpdateWindow::FitCaptions()
{
    for (const auto& c : FormLayout::Controls) {
        if (c.id == TControl::lbPrompt || c.id == TControl::ePGMFileName)
            continue;
        HWND control = Control(c.id);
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
    const int wanted = FormLayout::Layout(TControl::cbPort).height;
    if (now == wanted)
        return;
    const LRESULT itemHeight = SendMessageW(port, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0);
    if (itemHeight > 0)
        SendMessageW(port, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1),
                     itemHeight + wanted - now);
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
    tool.uId = reinterpret_cast<UINT_PTR>(Control(TControl::cbUpdateDB));
    std::wstring hint = Utf16::Wide(FormLayout::UpdateDBHint);
    tool.lpszText = hint.data();
    SendMessageW(FHint, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

void TWin32UpdateWindow::Show()
{
    ShowWindow(FHwnd, SW_SHOW);
    UpdateWindow(FHwnd);
    SetFocus(Control(TControl::ePGMFileName));
}

int TWin32UpdateWindow::Run()
{
    MSG msg{};
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        // IsDialogMessage gives the plain window a dialog's keyboard: Tab and the
        // arrow keys between controls, Alt+letter for the captions' accelerators.
        if (FHwnd && IsDialogMessageW(FHwnd, &msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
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
    case WM_APP_INTENTS:
        if (FCore)
            FCore->ShowIntents();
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

void TWin32UpdateWindow::RunHandler(void (TfUpdate::*handler)())
{
    if (!FCore)
        return;
    ++FHandlerDepth;
    (FCore->*handler)();
    --FHandlerDepth;
    DestroyIfDone();
}

void TWin32UpdateWindow::OnCommand(int id, int code)
{
    const bool clicked = code == BN_CLICKED;
    if (id == IdOf(TControl::ePGMFileName) && code == EN_CHANGE && !FSettingText)
        RunHandler(&TfUpdate::ePGMFileNameChange);
    else if (id == IdOf(TControl::btSelectPGMFile) && clicked)
        RunHandler(&TfUpdate::btSelectPGMFileClick);
    else if (id == IdOf(TControl::cbAutoSelectCOMPort) && clicked)
        RunHandler(&TfUpdate::cbAutoSelectCOMPortClick);
    else if (id == IdOf(TControl::btPGMLoad) && clicked)
        RunHandler(&TfUpdate::btPGMLoadClick);
    else if (id == IdOf(TControl::btVersion) && clicked)
        RunHandler(&TfUpdate::btVersionClick);
    else if (id == IDOK) {
        // Enter, passed on by IsDialogMessage: a window that is no dialog has no
        // default button, so Enter clicks the focused push button, as a dialog would.
        HWND focus = GetFocus();
        const int focusId = focus && GetParent(focus) == FHwnd ? GetDlgCtrlID(focus) : 0;
        if (focusId == IdOf(TControl::btSelectPGMFile) || focusId == IdOf(TControl::btPGMLoad) ||
            focusId == IdOf(TControl::btVersion))
            SendMessageW(focus, BM_CLICK, 0, 0);
    }
}

LRESULT TWin32UpdateWindow::OnColourStatic(HDC dc, HWND control)
{
    if (control == Control(TControl::lbPrompt)) {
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
    if (control == Control(TControl::lbPoorPort)) {
        SetTextColor(dc, PoorPortText);
        SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    return DefWindowProcW(FHwnd, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                          reinterpret_cast<LPARAM>(control));
}

// Closing sets the logic's quit flag at once, so that a block write waiting for an
// acknowledgement gives up. The window itself goes only once no operation runs any
// more (the failure it reports is still to be shown, on this window) and no handler
// is on the stack (Browse's dialog).
void TWin32UpdateWindow::OnClose()
{
    if (FCore)
        FCore->FormClose();
    FCloseRequested = true;
    DestroyIfDone();
}

void TWin32UpdateWindow::OperationEnded() { DestroyIfDone(); }

void TWin32UpdateWindow::DestroyIfDone()
{
    if (FCloseRequested && FHandlerDepth == 0 && FHwnd && !(FCore && FCore->Busy()))
        DestroyWindow(FHwnd);
}

void TWin32UpdateWindow::WakeWindowThread()
{
    // From the worker. Lost only when the window is already gone, and then nothing
    // is left to show.
    PostMessageW(FHwnd, WM_APP_INTENTS, 0, 0);
}

HWND TWin32UpdateWindow::Control(TControl control) const { return GetDlgItem(FHwnd, IdOf(control)); }

void TWin32UpdateWindow::SetPrompt(const std::string& text)
{
    SetWindowTextUtf8(Control(TControl::lbPrompt), text);
}

void TWin32UpdateWindow::SetPromptColour(TPromptColour colour)
{
    FPromptColour = colour;
    InvalidateRect(Control(TControl::lbPrompt), nullptr, TRUE);
}

void TWin32UpdateWindow::SetPoorPortVisible(bool visible)
{
    ShowWindow(Control(TControl::lbPoorPort), visible ? SW_SHOW : SW_HIDE);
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
    // The edit sends EN_CHANGE from inside SetWindowText; it must not reach the logic
    // as if the user had typed.
    FSettingText = true;
    SetWindowTextUtf8(Control(control), text);
    FSettingText = false;
}

void TWin32UpdateWindow::SetEnabled(TControl control, bool enabled)
{
    EnableWindow(Control(control), enabled ? TRUE : FALSE);
}

void TWin32UpdateWindow::ShowError(const std::string& message)
{
    MessageBoxW(FHwnd, Utf16::Wide(message).c_str(), L"Error", MB_OK | MB_ICONERROR);
}

bool TWin32UpdateWindow::RunOpenDialog(std::string& fileName)
{
    // Room for a long path; the dialog starts in the folder of the previous choice.
    std::wstring buffer(32768, L'\0');
    std::wstring previous = Utf16::Wide(fileName);
    std::copy_n(previous.begin(), std::min(previous.size(), buffer.size() - 1), buffer.begin());

    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = FHwnd;
    // One entry: its name, its pattern, and the empty pair that ends the list.
    const std::wstring filter = Utf16::Wide(FormLayout::FirmwareFilterName) + L'\0' +
                                Utf16::Wide(FormLayout::FirmwareFilterPattern) + L'\0';
    const std::wstring extension = Utf16::Wide(FormLayout::FirmwareExtension);
    dialog.lpstrFilter = filter.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = buffer.data();
    dialog.nMaxFile = static_cast<DWORD>(buffer.size());
    dialog.lpstrDefExt = extension.c_str();
    dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_NOCHANGEDIR;
    if (!GetOpenFileNameW(&dialog))
        return false;
    fileName = Utf16::Narrow(buffer.c_str());
    return true;
}
