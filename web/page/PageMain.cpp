// The web page's program: the window logic over the page's view, the browser's
// serial port and the browser's record of unfinished updates, and the entry points
// the page's script calls for the user's edits and clicks. The handlers that run an
// operation or a dialog are called asynchronously: they pause at every wait and the
// page's script gets their promise.
#include "BrowserRecord.h"
#include "WebUpdateView.h"
#include "link/SerialPort.h"
#include "window/UpdateWindowLogic.h"
#include "window/WindowLayout.h"

#include <emscripten.h>

#include <memory>
#include <string>

using namespace quorvel;

namespace {
struct Page {
    SerialPort port;
    WebUpdateView view;
    BrowserRecord record;
    UpdateWindowLogic logic{view, port, WindowRuntime{false, &record}};
    Page()
    {
        view.setWoken([this] { logic.showIntents(); });
    }
};
std::unique_ptr<Page> thePage;

void appendJsonString(std::string& out, const char* text)
{
    out += '"';
    for (const char* c = text; *c; ++c) {
        if (*c == '"' || *c == '\\')
            out += '\\';
        out += *c;
    }
    out += '"';
}

const char* kindName(WindowLayout::Kind kind)
{
    switch (kind) {
    case WindowLayout::Kind::Label:
        return "label";
    case WindowLayout::Kind::Edit:
        return "edit";
    case WindowLayout::Kind::Button:
        return "button";
    case WindowLayout::Kind::CheckBox:
        return "checkbox";
    case WindowLayout::Kind::ComboBox:
        return "combobox";
    }
    return "label";
}
} // namespace

extern "C" {

// The window's layout table as JSON, for the page to build its controls from.
EMSCRIPTEN_KEEPALIVE const char* pageLayout()
{
    static std::string json;
    json = "{\"caption\":";
    appendJsonString(json, WindowLayout::Caption);
    json += ",\"width\":" + std::to_string(WindowLayout::ClientWidth) +
            ",\"height\":" + std::to_string(WindowLayout::ClientHeight) + ",\"updateDBHint\":";
    appendJsonString(json, WindowLayout::UpdateDBHint);
    json += ",\"fileExtension\":";
    appendJsonString(json, WindowLayout::FirmwareExtension);
    json += ",\"controls\":[";
    bool first = true;
    for (const WindowLayout::ControlLayout& c : WindowLayout::Controls) {
        json += first ? "{" : ",{";
        first = false;
        json += "\"name\":";
        appendJsonString(json, c.name);
        json += ",\"kind\":\"" + std::string(kindName(c.kind)) + "\",\"left\":" + std::to_string(c.left) +
                ",\"top\":" + std::to_string(c.top) + ",\"width\":" + std::to_string(c.width) +
                ",\"height\":" + std::to_string(c.height) + ",\"caption\":";
        appendJsonString(json, c.caption);
        json += ",\"fontPixels\":" + std::to_string(WindowLayout::fontPixelHeight(c.font)) +
                ",\"visible\":" + (c.visible ? "true" : "false") + ",\"enabled\":" + (c.enabled ? "true" : "false") +
                ",\"checked\":" + (c.checked ? "true" : "false") + ",\"tabIndex\":" + std::to_string(c.tabIndex) + "}";
    }
    json += "]}";
    return json.c_str();
}

EMSCRIPTEN_KEEPALIVE void pageStart() { thePage = std::make_unique<Page>(); }
EMSCRIPTEN_KEEPALIVE void pageImagePathEdited() { thePage->logic.onImagePathEdited(); }
EMSCRIPTEN_KEEPALIVE void pageAutoDetectToggled() { thePage->logic.onAutoDetectToggled(); }
EMSCRIPTEN_KEEPALIVE void pageChooseImageClicked() { thePage->logic.onChooseImageClicked(); }
EMSCRIPTEN_KEEPALIVE void pageUpdateClicked() { thePage->logic.onUpdateClicked(); }
EMSCRIPTEN_KEEPALIVE void pageVersionClicked() { thePage->logic.onVersionClicked(); }
EMSCRIPTEN_KEEPALIVE void pageClosing() { thePage->logic.onWindowClosing(); }
EMSCRIPTEN_KEEPALIVE int pageBusy() { return thePage && thePage->logic.busy() ? 1 : 0; }
// How the last operation ended (Outcome's order), for the page's tests.
EMSCRIPTEN_KEEPALIVE int pageLastOutcome() { return static_cast<int>(thePage->logic.lastOutcome()); }
}
