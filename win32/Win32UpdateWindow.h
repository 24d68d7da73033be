// The loader's one window, as a native Win32 window with classic controls. It shows
// what the core (TfUpdate) asks through TUpdateWindow and forwards the user's own
// edits and clicks to the core's handlers.
#pragma once
#include "UpdateWindow.h"
#include "Win32Types.h"

#include <vector>


class TfUpdate;

class TWin32UpdateWindow final : public TUpdateWindow {
public:
    explicit TWin32UpdateWindow(HINSTANCE instance);
    ~TWin32UpdateWindow() override;
    TWin32UpdateWindow(const TWin32UpdateWindow&) = delete;
    TWin32UpdateWindow& operator=(const TWin32UpdateWindow&) = delete;

    // Creates the window and its controls (hidden); false when Windows refuses.
    bool Create();
    // The core whose handlers the controls call; set once, before Show.
    void Attach(TfUpdate& core) { FCore = &core; }
    void Show();
    // The message loop; returns the exit code once the window is gone.
    int Run();

    // ---- TUpdateWindow ----------------------------------------------------------
    void SetPrompt(const std::string& text) override;
    void SetPromptColour(TPromptColour colour) override;
    void SetPoorPortVisible(bool visible) override;
    bool IsChecked(TControl box) const override;
    void SetChecked(TControl box, bool checked) override;
    std::string Text(TControl control) const override;
    void SetText(TControl control, const std::string& text) override;
    bool IsEnabled(TControl control) const override;
    void SetEnabled(TControl control, bool enabled) override;
    void ShowError(const std::string& message) override;
    bool RunOpenDialog(std::string& fileName) override;
    void ProcessMessages() override;
    void WaitForEvents(TCOMPort* port, int milliseconds) override;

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
    // Runs one of the core's handlers; see OnClose for why the depth is kept.
    template <typename THandler> void RunHandler(THandler handler);
    // Dispatches one message the way the window's own loop does.
    void Dispatch(MSG& msg);
    HWND Control(TControl control) const;
    HWND Child(int id) const { return GetDlgItem(FHwnd, id); }

    HINSTANCE FInstance;
    HWND FHwnd = nullptr;
    HWND FHint = nullptr;
    TfUpdate* FCore = nullptr;
    HFONT FFonts[3] = {};
    std::vector<HFONT> FFittedFonts; // narrowed copies for captions that would be cut
    HBRUSH FRedBrush = nullptr;
    HBRUSH FLimeBrush = nullptr;
    TPromptColour FPromptColour = TPromptColour::ButtonFace;
    bool FSettingText = false; // the core is setting a text: not the user's edit
    int FHandlerDepth = 0;
    bool FCloseRequested = false;
    bool FQuitSeen = false;
};
