#include "Win32UpdateWindow.h"

#include "CaptionFit.h"
#include "window/UpdateWindowLogic.h"
#include "text/Utf16.h"
#include "Win32Controls.h"
#include "WindowDpi.h"
#include "WindowText.h"
#include "resource.h"

#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <iterator>
#include <string>

using namespace quorvel;

using Win32Controls::idOf;
using WindowLayout::Font;

namespace {
constexpr const wchar_t* WindowClass = L"TfUpdate";
constexpr COLORREF PromptRed = RGB(255, 0, 0);
constexpr COLORREF PromptLime = RGB(0, 255, 0);
constexpr COLORREF PoorPortText = RGB(255, 0, 0);
// The worker has intents for the window to show.
constexpr UINT WM_APP_INTENTS = WM_APP + 1;

// Windows 8.1 and later tell a per-monitor aware window that its DPI changed (it was
// moved to another monitor, or the scale was changed); older headers lack the name.
#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

// "MS Sans Serif" is a bitmap face, drawn at the few sizes it carries: those of the
// layout at 96 dpi. At any other DPI Windows would stretch its letters (spaced apart,
// jagged), so there the window takes the face's scalable sibling, of the same design.
constexpr const wchar_t* ScalableFontFace = L"Microsoft Sans Serif";

HFONT createFormFont(Font font, int dpi)
{
    const std::wstring face = dpi == WindowLayout::LayoutDpi ? Utf16::wide(WindowLayout::FontFace) : ScalableFontFace;
    // Negative: the character height, not the cell height.
    return CreateFontW(-WindowLayout::scaled(WindowLayout::fontPixelHeight(font), dpi), 0, 0, 0, FW_NORMAL, FALSE,
                       FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, face.c_str());
}
} // namespace

Win32UpdateWindow::Win32UpdateWindow(HINSTANCE instance) : m_instance(instance) {}

Win32UpdateWindow::~Win32UpdateWindow()
{
    if (m_hwnd)
        DestroyWindow(m_hwnd);
    for (HFONT font : m_fonts)
        if (font)
            DeleteObject(font);
    for (HFONT font : m_fittedFonts)
        DeleteObject(font);
    if (m_redBrush)
        DeleteObject(m_redBrush);
    if (m_limeBrush)
        DeleteObject(m_limeBrush);
}

bool Win32UpdateWindow::create()
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = m_instance;
    windowClass.hIcon = LoadIconW(m_instance, MAKEINTRESOURCEW(IDI_QUORVEL));
    windowClass.hIconSm =
        static_cast<HICON>(LoadImageW(m_instance, MAKEINTRESOURCEW(IDI_QUORVEL), IMAGE_ICON,
                                      GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    windowClass.lpszClassName = WindowClass;
    // A second window in the same process (the tests make several) finds the class there.
    if (!RegisterClassExW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return false;

    // Made at the layout's size, then sized for the DPI of the monitor it came up on,
    // which is known only once the window exists.
    RECT frame{0, 0, WindowLayout::ClientWidth, WindowLayout::ClientHeight};
    AdjustWindowRect(&frame, Win32Controls::WindowStyle, FALSE);
    CreateWindowExW(0, WindowClass, Utf16::wide(WindowLayout::Caption).c_str(), Win32Controls::WindowStyle,
                    CW_USEDEFAULT, CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                    m_instance, this);
    if (!m_hwnd)
        return false;
    m_dpi = WindowDpi::of(m_hwnd);
    sizeAndCentre();

    makeFonts();
    m_redBrush = CreateSolidBrush(PromptRed);
    m_limeBrush = CreateSolidBrush(PromptLime);
    // Also on the window itself, so that the taskbar, Alt+Tab and other programs
    // asking the window (WM_GETICON) get the icon, not only the class.
    SendMessageW(m_hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(windowClass.hIcon));
    SendMessageW(m_hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(windowClass.hIconSm));
    createControls();
    return true;
}

void Win32UpdateWindow::createControls()
{
    // Tab moves through the WS_TABSTOP controls in the order they were made: the
    // others first, then those in their tab order.
    const WindowLayout::ControlLayout* order[WindowLayout::ControlCount] = {};
    size_t made = 0;
    for (const auto& c : WindowLayout::Controls)
        if (c.tabIndex < 0)
            order[made++] = &c;
    for (const auto& c : WindowLayout::Controls)
        if (c.tabIndex >= 0)
            order[made + static_cast<size_t>(c.tabIndex)] = &c;

    for (const WindowLayout::ControlLayout* c : order) {
        const DWORD style = WS_CHILD | Win32Controls::styleOf(*c) | (c->visible ? WS_VISIBLE : 0) |
                            (c->tabIndex >= 0 ? WS_TABSTOP : 0) | (c->enabled ? 0 : WS_DISABLED);
        // Placed and given its font by layOut.
        HWND control = CreateWindowExW(Win32Controls::exStyleOf(*c), Win32Controls::classOf(c->kind),
                                       Utf16::wide(c->caption).c_str(), style, 0, 0, 0, 0, m_hwnd,
                                       reinterpret_cast<HMENU>(static_cast<INT_PTR>(idOf(c->id))), m_instance, nullptr);
        if (c->kind == WindowLayout::Kind::CheckBox)
            SendMessageW(control, BM_SETCHECK, c->checked ? BST_CHECKED : BST_UNCHECKED, 0);
    }

    HWND port = controlWindow(Control::PortBox);
    for (int n = 1; n <= WindowLayout::PortItems; ++n)
        SendMessageW(port, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>((L"COM" + std::to_wstring(n)).c_str()));
    setWindowTextUtf8(port, WindowLayout::layout(Control::PortBox).caption);
    layOut();
    addUpdateDBHint();
}

void Win32UpdateWindow::makeFonts()
{
    m_fonts[0] = createFormFont(Font::Normal, m_dpi);
    m_fonts[1] = createFormFont(Font::Heading, m_dpi);
    m_fonts[2] = createFormFont(Font::Prompt, m_dpi);
    SendMessageW(m_hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(m_fonts[0]), FALSE);
}

void Win32UpdateWindow::layOut()
{
    for (const auto& c : WindowLayout::Controls) {
        HWND control = controlWindow(c.id);
        const WindowLayout::Place place = WindowLayout::placeAt(c, m_dpi);
        const int height =
            place.height +
            (c.kind == WindowLayout::Kind::ComboBox ? WindowLayout::scaled(Win32Controls::PortListHeight, m_dpi) : 0);
        SetWindowPos(control, nullptr, place.left, place.top, place.width, height, SWP_NOZORDER | SWP_NOACTIVATE);
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(m_fonts[static_cast<int>(c.font)]), TRUE);
    }
    fitCaptions();
    fitPortBoxHeight(controlWindow(Control::PortBox));
}

void Win32UpdateWindow::sizeAndCentre()
{
    // The frame's own size (caption, borders) at this DPI is what the window has
    // around its client area now.
    RECT outer{};
    RECT client{};
    GetWindowRect(m_hwnd, &outer);
    GetClientRect(m_hwnd, &client);
    const int width = WindowLayout::scaled(WindowLayout::ClientWidth, m_dpi) + (outer.right - outer.left) -
                      (client.right - client.left);
    const int height = WindowLayout::scaled(WindowLayout::ClientHeight, m_dpi) + (outer.bottom - outer.top) -
                       (client.bottom - client.top);
    SetWindowPos(m_hwnd, nullptr, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                 (GetSystemMetrics(SM_CYSCREEN) - height) / 2, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Windows suggests the window's new frame, scaled about the point where it crossed to
// the other monitor; the controls and fonts are made again for the new DPI.
void Win32UpdateWindow::onDpiChanged(int dpi, const RECT& suggested)
{
    m_dpi = dpi;
    SetWindowPos(m_hwnd, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    std::vector<HFONT> old(std::begin(m_fonts), std::end(m_fonts));
    old.insert(old.end(), m_fittedFonts.begin(), m_fittedFonts.end());
    m_fittedFonts.clear();
    makeFonts();
    layOut();
    // Only now that no control uses them any more.
    for (HFONT font : old)
        DeleteObject(font);
    InvalidateRect(m_hwnd, nullptr, TRUE);
}

// Every fixed caption whole in its control, whatever face the system gave for the
// layout's font; the status line's texts change and are fitted as they are shown.
void Win32UpdateWindow::fitCaptions()
{
    for (const auto& c : WindowLayout::Controls) {
        if (c.id == Control::StatusLine || c.id == Control::ImagePath)
            continue;
        HWND control = controlWindow(c.id);
        if (HFONT narrowed = CaptionFit::narrowedFont(control, m_fonts[static_cast<int>(c.font)])) {
            m_fittedFonts.push_back(narrowed);
            SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(narrowed), FALSE);
        }
    }
}

// A drop-down's edit field takes its height from the font, not from the window's
// size. With "MS Sans Serif" 8 pt at 96 dpi it is the layout's 21 pixels; with another
// face (a system that substitutes the font) or size the field is sized to the layout's
// height at the window's DPI all the same.
void Win32UpdateWindow::fitPortBoxHeight(HWND port)
{
    const int wanted = WindowLayout::placeAt(WindowLayout::layout(Control::PortBox), m_dpi).height;
    const auto fieldHeight = [port] {
        RECT field{};
        GetWindowRect(port, &field);
        return static_cast<int>(field.bottom - field.top);
    };
    // The field is its item height and a border that differs between systems and
    // sizes: the item height is stepped towards the wanted field, a few pixels at most.
    const int first = fieldHeight();
    for (int step = 0; step < 16; ++step) {
        const int now = fieldHeight();
        const LRESULT itemHeight = SendMessageW(port, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0);
        if (now == wanted || (now - wanted) * (first - wanted) < 0 || itemHeight <= 1)
            return;
        SendMessageW(port, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), itemHeight + (now < wanted ? 1 : -1));
    }
}

void Win32UpdateWindow::addUpdateDBHint()
{
    m_hint = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, m_hwnd, nullptr, m_instance, nullptr);
    TOOLINFOW tool{};
    // Without a visual-styles manifest the common controls are version 5, which
    // refuses the larger structure of version 6.
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = m_hwnd;
    tool.uId = reinterpret_cast<UINT_PTR>(controlWindow(Control::EnforceDatabase));
    std::wstring hint = Utf16::wide(WindowLayout::UpdateDBHint);
    tool.lpszText = hint.data();
    SendMessageW(m_hint, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

void Win32UpdateWindow::show()
{
    ShowWindow(m_hwnd, SW_SHOW);
    UpdateWindow(m_hwnd);
    SetFocus(controlWindow(Control::ImagePath));
}

int Win32UpdateWindow::run()
{
    MSG msg{};
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        // IsDialogMessage gives the plain window a dialog's keyboard: Tab and the
        // arrow keys between controls, Alt+letter for the captions' accelerators.
        if (m_hwnd && IsDialogMessageW(m_hwnd, &msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}

LRESULT CALLBACK Win32UpdateWindow::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        auto* self = static_cast<Win32UpdateWindow*>(create->lpCreateParams);
        self->m_hwnd = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<Win32UpdateWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self)
        return DefWindowProcW(hwnd, message, wParam, lParam);
    return self->handleMessage(message, wParam, lParam);
}

LRESULT Win32UpdateWindow::handleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        onCommand(LOWORD(wParam), HIWORD(wParam));
        return 0;
    case WM_APP_INTENTS:
        if (m_core)
            m_core->showIntents();
        return 0;
    case WM_DPICHANGED:
        onDpiChanged(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
        return 0;
    case WM_CTLCOLORSTATIC:
        return onColourStatic(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    case WM_CLOSE:
        onClose();
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case WM_NCDESTROY: {
        HWND hwnd = m_hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        m_hwnd = nullptr;
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    default:
        return DefWindowProcW(m_hwnd, message, wParam, lParam);
    }
}

void Win32UpdateWindow::runHandler(void (UpdateWindowLogic::*handler)())
{
    if (!m_core)
        return;
    ++m_handlerDepth;
    (m_core->*handler)();
    --m_handlerDepth;
    destroyIfDone();
}

void Win32UpdateWindow::onCommand(int id, int code)
{
    const bool clicked = code == BN_CLICKED;
    if (id == idOf(Control::ImagePath) && code == EN_CHANGE && !m_settingText)
        runHandler(&UpdateWindowLogic::onImagePathEdited);
    else if (id == idOf(Control::BrowseButton) && clicked)
        runHandler(&UpdateWindowLogic::onChooseImageClicked);
    else if (id == idOf(Control::AutoDetect) && clicked)
        runHandler(&UpdateWindowLogic::onAutoDetectToggled);
    else if (id == idOf(Control::UpdateButton) && clicked)
        runHandler(&UpdateWindowLogic::onUpdateClicked);
    else if (id == idOf(Control::VersionButton) && clicked)
        runHandler(&UpdateWindowLogic::onVersionClicked);
    else if (id == IDOK) {
        // Enter, passed on by IsDialogMessage: a window that is no dialog has no
        // default button, so Enter clicks the focused push button, as a dialog would.
        HWND focus = GetFocus();
        const int focusId = focus && GetParent(focus) == m_hwnd ? GetDlgCtrlID(focus) : 0;
        if (focusId == idOf(Control::BrowseButton) || focusId == idOf(Control::UpdateButton) ||
            focusId == idOf(Control::VersionButton))
            SendMessageW(focus, BM_CLICK, 0, 0);
    }
}

LRESULT Win32UpdateWindow::onColourStatic(HDC dc, HWND control)
{
    if (control == controlWindow(Control::StatusLine)) {
        HBRUSH brush = m_promptColour == PromptColour::Red    ? m_redBrush
                       : m_promptColour == PromptColour::Lime ? m_limeBrush
                                                              : GetSysColorBrush(COLOR_BTNFACE);
        COLORREF colour = m_promptColour == PromptColour::Red    ? PromptRed
                          : m_promptColour == PromptColour::Lime ? PromptLime
                                                                 : GetSysColor(COLOR_BTNFACE);
        SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
        SetBkColor(dc, colour);
        return reinterpret_cast<LRESULT>(brush);
    }
    if (control == controlWindow(Control::PoorPortNotice)) {
        SetTextColor(dc, PoorPortText);
        SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    return DefWindowProcW(m_hwnd, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control));
}

// Closing sets the logic's quit flag at once, so that a block write waiting for an
// acknowledgement gives up. The window itself goes only once no operation runs any
// more (the failure it reports is still to be shown, on this window) and no handler
// is on the stack (Browse's dialog).
void Win32UpdateWindow::onClose()
{
    if (m_core)
        m_core->onWindowClosing();
    m_closeRequested = true;
    destroyIfDone();
}

void Win32UpdateWindow::operationEnded() { destroyIfDone(); }

void Win32UpdateWindow::destroyIfDone()
{
    if (m_closeRequested && m_handlerDepth == 0 && m_hwnd && !(m_core && m_core->busy()))
        DestroyWindow(m_hwnd);
}

void Win32UpdateWindow::wakeWindowThread()
{
    // From the worker. Lost only when the window is already gone, and then nothing
    // is left to show.
    PostMessageW(m_hwnd, WM_APP_INTENTS, 0, 0);
}

HWND Win32UpdateWindow::controlWindow(Control control) const { return GetDlgItem(m_hwnd, idOf(control)); }

void Win32UpdateWindow::setPrompt(const std::string& text)
{
    setWindowTextUtf8(controlWindow(Control::StatusLine), text);
}

void Win32UpdateWindow::setPromptColour(PromptColour colour)
{
    m_promptColour = colour;
    InvalidateRect(controlWindow(Control::StatusLine), nullptr, TRUE);
}

void Win32UpdateWindow::setPoorPortVisible(bool visible)
{
    ShowWindow(controlWindow(Control::PoorPortNotice), visible ? SW_SHOW : SW_HIDE);
}

bool Win32UpdateWindow::isChecked(Control box) const
{
    return SendMessageW(controlWindow(box), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void Win32UpdateWindow::setChecked(Control box, bool checked)
{
    // BM_SETCHECK sends no BN_CLICKED: a change from code reaches no handler.
    SendMessageW(controlWindow(box), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

std::string Win32UpdateWindow::text(Control control) const { return windowTextUtf8(controlWindow(control)); }

void Win32UpdateWindow::setText(Control control, const std::string& text)
{
    // The edit sends EN_CHANGE from inside SetWindowText; it must not reach the logic
    // as if the user had typed.
    m_settingText = true;
    setWindowTextUtf8(controlWindow(control), text);
    m_settingText = false;
}

void Win32UpdateWindow::setEnabled(Control control, bool enabled)
{
    EnableWindow(controlWindow(control), enabled ? TRUE : FALSE);
}

void Win32UpdateWindow::showError(const std::string& message)
{
    MessageBoxW(m_hwnd, Utf16::wide(message).c_str(), L"Error", MB_OK | MB_ICONERROR);
}

bool Win32UpdateWindow::runOpenDialog(std::string& fileName)
{
    // roomFor for a long path; the dialog starts in the folder of the previous choice.
    std::wstring buffer(32768, L'\0');
    std::wstring previous = Utf16::wide(fileName);
    std::copy_n(previous.begin(), std::min(previous.size(), buffer.size() - 1), buffer.begin());

    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = m_hwnd;
    // One entry: its name, its pattern, and the empty pair that ends the list.
    const std::wstring filter = Utf16::wide(WindowLayout::FirmwareFilterName) + L'\0' +
                                Utf16::wide(WindowLayout::FirmwareFilterPattern) + L'\0';
    const std::wstring extension = Utf16::wide(WindowLayout::FirmwareExtension);
    dialog.lpstrFilter = filter.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = buffer.data();
    dialog.nMaxFile = static_cast<DWORD>(buffer.size());
    dialog.lpstrDefExt = extension.c_str();
    dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_NOCHANGEDIR;
    if (!GetOpenFileNameW(&dialog))
        return false;
    fileName = Utf16::narrow(buffer.c_str());
    return true;
}
