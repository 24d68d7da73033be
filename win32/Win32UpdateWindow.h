// The loader's one window, as a native Win32 window with classic controls: a passive
// view of the window logic (UpdateWindowLogic). It shows what the logic tells it through
// UpdateView and forwards the user's own edits and clicks to the logic's handlers.
// The operations run on the logic's worker thread, which posts WM_APP messages here
// when it has something to show; the window's thread never waits on the port.
#pragma once
#include "window/UpdateView.h"
#include "window/WindowLayout.h"
#include "link/Win32Types.h"

#include <vector>

namespace quorvel {
class UpdateWindowLogic;
}

class Win32UpdateWindow final : public quorvel::UpdateView {
public:
    explicit Win32UpdateWindow(HINSTANCE instance);
    ~Win32UpdateWindow() override;
    Win32UpdateWindow(const Win32UpdateWindow&) = delete;
    Win32UpdateWindow& operator=(const Win32UpdateWindow&) = delete;

    // Creates the window and its controls (hidden); false when Windows refuses.
    bool create();
    // The logic whose handlers the controls call; set once, before Show.
    void attach(quorvel::UpdateWindowLogic& core) { m_core = &core; }
    void show();
    // The message loop; returns the exit code once the window is gone.
    int run();

    // ---- UpdateView ------------------------------------------------------------
    void setPrompt(const std::string& text) override;
    void setPromptColour(quorvel::PromptColour colour) override;
    void setPoorPortVisible(bool visible) override;
    bool isChecked(quorvel::Control box) const override;
    void setChecked(quorvel::Control box, bool checked) override;
    std::string text(quorvel::Control control) const override;
    void setText(quorvel::Control control, const std::string& text) override;
    void setEnabled(quorvel::Control control, bool enabled) override;
    void showError(const std::string& message) override;
    bool runOpenDialog(std::string& fileName) override;
    void wakeWindowThread() override;
    void operationEnded() override;

private:
    static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void createControls();
    // Places every control and sets the fonts for m_dpi, from the one layout table.
    void layOut();
    void makeFonts();
    // The frame around a client area of the layout's size at m_dpi, centred on the screen.
    void sizeAndCentre();
    void onDpiChanged(int dpi, const RECT& suggested);
    void fitCaptions();
    void fitPortBoxHeight(HWND port);
    void addUpdateDBHint();
    void onCommand(int id, int code);
    LRESULT onColourStatic(HDC dc, HWND control);
    void onClose();
    // Runs one of the logic's handlers; see onClose for why the depth is kept.
    void runHandler(void (quorvel::UpdateWindowLogic::*handler)());
    void destroyIfDone();
    HWND controlWindow(quorvel::Control control) const;

    HINSTANCE m_instance;
    HWND m_hwnd = nullptr;
    HWND m_hint = nullptr;
    quorvel::UpdateWindowLogic* m_core = nullptr;
    int m_dpi = quorvel::WindowLayout::LayoutDpi;
    HFONT m_fonts[3] = {};            // the layout's three fonts at m_dpi
    std::vector<HFONT> m_fittedFonts; // narrowed copies for captions that would be cut
    HBRUSH m_redBrush = nullptr;
    HBRUSH m_limeBrush = nullptr;
    quorvel::PromptColour m_promptColour = quorvel::PromptColour::ButtonFace;
    bool m_settingText = false; // the logic is setting a text: not the user's edit
    int m_handlerDepth = 0;
    bool m_closeRequested = false;
};
