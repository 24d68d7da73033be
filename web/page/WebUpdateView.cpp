#include "WebUpdateView.h"
#include "report/PlanLine.h"
#include "report/ProgressLine.h"

#include <emscripten.h>

#include <algorithm>

#include <cstdlib>

using namespace quorvel;

// clang-format off
EM_JS(void, pageSetPrompt, (const char* text), { Module.page.setPrompt(UTF8ToString(text)); });
EM_JS(void, pageSetPromptColour, (int colour), { Module.page.setPromptColour(colour); });
EM_JS(void, pageSetVisible, (const char* name, int visible), { Module.page.setVisible(UTF8ToString(name), !!visible); });
EM_JS(int, pageIsChecked, (const char* name), { return Module.page.isChecked(UTF8ToString(name)) ? 1 : 0; });
EM_JS(void, pageSetChecked, (const char* name, int checked), { Module.page.setChecked(UTF8ToString(name), !!checked); });
EM_JS(char*, pageText, (const char* name), {
    const text = Module.page.text(UTF8ToString(name));
    const size = lengthBytesUTF8(text) + 1;
    const copy = _malloc(size);
    stringToUTF8(text, copy, size);
    return copy;
});
EM_JS(void, pageSetText, (const char* name, const char* text), { Module.page.setText(UTF8ToString(name), UTF8ToString(text)); });
EM_JS(void, pageSetEnabled, (const char* name, int enabled), { Module.page.setEnabled(UTF8ToString(name), !!enabled); });
EM_ASYNC_JS(void, pageShowError, (const char* message), { await Module.page.showError(UTF8ToString(message)); });
// The chosen file's name (malloc'd), its bytes written to the page's memory file
// system under that name; null when the user cancelled.
EM_ASYNC_JS(char*, pageChooseFile, (), {
    const name = await Module.page.chooseFile();
    if (name === null) return 0;
    const size = lengthBytesUTF8(name) + 1;
    const copy = _malloc(size);
    stringToUTF8(name, copy, size);
    return copy;
});
// The granted ports' names, one a line.
EM_JS(char*, pageOfferedPorts, (), {
    const text = Module.serialLink.names().join('\n');
    const size = lengthBytesUTF8(text) + 1;
    const copy = _malloc(size);
    stringToUTF8(text, copy, size);
    return copy;
});
EM_JS(void, pageOperationEnded, (), { Module.page.operationEnded(); });
EM_JS(void, pageSetPlanLine, (const char* text), { Module.page.setPlanLine(UTF8ToString(text)); });
EM_JS(void, pageSetProgressLine, (const char* text), { Module.page.setProgressLine(UTF8ToString(text)); });
// clang-format on

namespace {
const char* nameOf(Control control) { return WindowLayout::layout(control).name; }

std::string taken(char* text)
{
    std::string copy = text ? text : "";
    std::free(text);
    return copy;
}
} // namespace

void WebUpdateView::setPrompt(const std::string& text) { pageSetPrompt(text.c_str()); }
void WebUpdateView::setPromptColour(PromptColour colour) { pageSetPromptColour(static_cast<int>(colour)); }
void WebUpdateView::setPoorPortVisible(bool visible) { pageSetVisible(nameOf(Control::PoorPortNotice), visible); }
bool WebUpdateView::isChecked(Control box) const { return pageIsChecked(nameOf(box)) != 0; }
void WebUpdateView::setChecked(Control box, bool checked) { pageSetChecked(nameOf(box), checked); }
std::string WebUpdateView::text(Control control) const { return taken(pageText(nameOf(control))); }
void WebUpdateView::setText(Control control, const std::string& text) { pageSetText(nameOf(control), text.c_str()); }
void WebUpdateView::setEnabled(Control control, bool enabled) { pageSetEnabled(nameOf(control), enabled); }
void WebUpdateView::showError(const std::string& message) { pageShowError(message.c_str()); }

bool WebUpdateView::runOpenDialog(std::string& fileName)
{
    char* chosen = pageChooseFile();
    if (!chosen)
        return false;
    fileName = taken(chosen);
    return true;
}

std::optional<std::vector<std::string>> WebUpdateView::offeredPorts() const
{
    std::vector<std::string> names;
    const std::string lines = taken(pageOfferedPorts());
    for (size_t start = 0; start < lines.size();) {
        const size_t end = std::min(lines.find('\n', start), lines.size());
        names.push_back(lines.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

void WebUpdateView::showPlan(const std::string& portName, const HCIdentity& identity, const UpdatePlan& plan)
{
    m_start = Clock::now();
    m_firstReport.reset();
    const std::string notEnforced =
        std::string("\"") + WindowLayout::layout(Control::EnforceDatabase).caption + "\" is cleared";
    pageSetPlanLine(PlanLine::beforeWriting(portName, identity.baudRate, identity, text(Control::ImagePath), plan,
                                            notEnforced.c_str())
                        .c_str());
    pageSetProgressLine("");
}

void WebUpdateView::showProgress(const Status& status)
{
    if (status.totalBytes <= 0)
        return;
    const auto seconds = [](Clock::TimePoint from, Clock::TimePoint to) {
        return std::chrono::duration<double>(to - from).count();
    };
    const auto now = Clock::now();
    ProgressLine::Progress progress;
    // The small entries in segment 0 count in the bytes sent but not in the total.
    progress.total = status.totalBytes;
    progress.sent = std::min<int64_t>(status.bytesSent, progress.total);
    progress.elapsedSecs = seconds(m_start, now);
    if (!m_firstReport) {
        m_firstReport = now;
        m_firstReportBytes = progress.sent;
    } else if (const double secs = seconds(*m_firstReport, now); secs > 0.5) {
        progress.bytesPerSec = static_cast<double>(progress.sent - m_firstReportBytes) / secs;
    }
    pageSetProgressLine(ProgressLine::plainLine(progress).c_str());
}

// The operation runs on this thread: what it reports is shown at once.
void WebUpdateView::wakeWindowThread()
{
    if (m_woken)
        m_woken();
}

void WebUpdateView::operationEnded() { pageOperationEnded(); }
