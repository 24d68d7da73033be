// The loader's one window, as a native Win32 window with classic controls: a passive
// view of the window logic (TfUpdate). It shows what the logic tells it through
// TUpdateView and forwards the user's own edits and clicks to the logic's handlers.
// The operations run on the logic's worker thread, which posts WM_APP messages here
// when it has something to show; the window's thread never waits on the port.
#pragma once
#include "UpdateView.h"
#include "Win32Types.h"

#include <vector>

class TfUpdate;

class TWin32UpdateWindow final : public TUpdateView {
public:
    explicit TWin32UpdateWindow(HINSTANCE instance);
    ~TWin32UpdateWindow() override;
    TWin32UpdateWindow(const TWin32UpdateWindow&) = delete;
    TWin32UpdateWindow& operator=(const TWin32UpdateWindow&) = delete;

    // Creates the window and its controls (hidden); false when Windows refuses.
    bool Create();
    // The logic whose handlers the controls call; set once, before Show.
    void Attach(TfUpdate& core) { FCore = &core; }
    void Show();
    // The message loop; returns the exit code once the window is gone.
    int Run();

    // ---- TUpdateView ------------------------------------------------------------
    void SetPrompt(const std::string& text) override;
    void SetPromptColour(TPromptColour colour) override;
    void SetPoorPortVisible(bool visible) override;
    bool IsChecked(TControl box) const override;
    void SetChecked(TControl box, bool checked) override;
    std::string Text(TControl control) const override;
    void SetText(TControl control, const std::string& text) override;
    void SetEnabled(TControl control, bool enabled) override;
    void ShowError(const std::string& message) override;
    bool RunOpenDialog(std::string& fileName) override;
    void WakeWindowThread() override;
    void OperationEnded() override;

private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void CreateControls();
    void FitCaptions();
    void FitPortBoxHeight(HWND port);
    void AddUpdateDBHint();
    void OnCommand(int id, int code);
    LRESULT OnColourStatic(HDC dc, HWND control);
    void OnClose();
    // Runs one of the logic's handlers; see OnClose for why the depth is kept.
    void RunHandler(void (TfUpdate::*handler)());
    void DestroyIfDone();
    HWND Control(TControl control) const;

    HINSTANCE FInstance;
    HWND FHwnd = nullptr;
    HWND FHint = nullptr;
    TfUpdate* FCore = nullptr;
    HFONT FFonts[3] = {};
    std::vector<HFONT> FFittedFonts; // narrowed copies for captions that would be cut
    HBRUSH FRedBrush = nullptr;
    HBRUSH FLimeBrush = nullptr;
    TPromptColour FPromptColour = TPromptColour::ButtonFace;
    bool FSettingText = false; // the logic is setting a text: not the user's edit
    int FHandlerDepth = 0;
    bool FCloseRequested = false;
};
