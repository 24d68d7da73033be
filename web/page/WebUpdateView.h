// The window as a web page: a passive view (UpdateView) over the window logic, as
// the Qt and Win32 windows are. The page's script (page.js) builds the controls from
// the window's layout table, each element's id its control's object name, and does
// what this view tells it; the user's edits and clicks go to the logic's handlers
// (PageMain.cpp).
//
// The page has one thread: the logic runs each operation inside the handler that
// started it (WindowRuntime::workerThread off), and the link's waits hand the thread
// back to the browser. So the intents are shown as they come, and the error box
// awaits its OK as the desktop's modal box does.
#pragma once
#include "link/Clock.h"
#include "window/UpdateView.h"

#include <optional>

class WebUpdateView final : public quorvel::UpdateView {
public:
    // The logic whose intents to show when woken; set once it exists.
    void setWoken(std::function<void()> woken) { m_woken = std::move(woken); }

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
    std::optional<std::vector<std::string>> offeredPorts() const override;
    // The command-line tool's plan line and progress line (with the time left),
    // under the window.
    void showPlan(const std::string& portName, const quorvel::HCIdentity& identity,
                  const quorvel::UpdatePlan& plan) override;
    void showProgress(const quorvel::Status& progress) override;
    void wakeWindowThread() override;
    void operationEnded() override;

private:
    std::function<void()> m_woken;
    // The update's start, and its first percentage: the rate is taken from there on,
    // as the tool takes it.
    quorvel::Clock::TimePoint m_start{};
    std::optional<quorvel::Clock::TimePoint> m_firstReport;
    int64_t m_firstReportBytes = 0;
};
