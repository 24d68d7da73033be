#include "BrowserRecord.h"

#include <emscripten.h>

#include <cstdio>
#include <cstdlib>

using namespace quorvel;

// Each returns -1 when the browser keeps no local storage for the page (turned off,
// or full): then nothing can be known or remembered.
// clang-format off
EM_JS(int, browserRecordCount, (const char* prefix), {
    try {
        const start = UTF8ToString(prefix);
        let found = 0;
        for (let i = 0; i < localStorage.length; ++i)
            if (localStorage.key(i).startsWith(start)) ++found;
        return found;
    } catch (error) {
        return -1;
    }
});
// The entry's text (malloc'd, for the caller to free), or null when there is none.
EM_JS(char*, browserRecordRead, (const char* key), {
    try {
        const text = localStorage.getItem(UTF8ToString(key));
        if (text === null) return 0;
        const size = lengthBytesUTF8(text) + 1;
        const copy = _malloc(size);
        stringToUTF8(text, copy, size);
        return copy;
    } catch (error) {
        return 0;
    }
});
EM_JS(int, browserRecordWrite, (const char* key, const char* text), {
    try {
        localStorage.setItem(UTF8ToString(key), UTF8ToString(text));
        return 1;
    } catch (error) {
        return -1;
    }
});
EM_JS(int, browserRecordRemove, (const char* key), {
    try {
        localStorage.removeItem(UTF8ToString(key));
        return 1;
    } catch (error) {
        return -1;
    }
});
EM_JS(char*, browserRecordNow, (), {
    const text = new Date().toISOString().slice(0, 16).replace('T', ' ') + ' UTC';
    const size = lengthBytesUTF8(text) + 1;
    const copy = _malloc(size);
    stringToUTF8(text, copy, size);
    return copy;
});
// clang-format on

namespace {
const char* const Prefix = "quorvel-unfinished/";

std::string hardwareText(uint32_t hardware)
{
    char text[16];
    std::snprintf(text, sizeof text, "%u.%02u", hardware / 256, hardware % 256);
    return text;
}

std::string taken(char* text)
{
    std::string copy = text ? text : "";
    std::free(text);
    return copy;
}
} // namespace

std::string BrowserRecord::keyFor(const UpdateKey& key)
{
    return Prefix + hardwareText(key.hardware) + "/" + key.portName;
}

EarlierUpdate BrowserRecord::find(const UpdateKey& key)
{
    const int found = browserRecordCount((Prefix + hardwareText(key.hardware) + "/").c_str());
    return found < 0 ? EarlierUpdate::Unknown : found > 0 ? EarlierUpdate::Unfinished : EarlierUpdate::None;
}

bool BrowserRecord::begin(const UpdateKey& key)
{
    const std::string name = keyFor(key);
    char* before = browserRecordRead(name.c_str());
    m_hadBefore = before != nullptr;
    m_before = taken(before);
    const std::string text = "hardware: " + hardwareText(key.hardware) + "\nport: " + key.portName +
                             "\nbegan: " + taken(browserRecordNow()) + "\n";
    m_begun = browserRecordWrite(name.c_str(), text.c_str()) > 0;
    return m_begun;
}

bool BrowserRecord::end(const UpdateKey& key)
{
    if (!m_begun)
        return true; // nothing was recorded, so nothing stays
    m_begun = false;
    const std::string name = keyFor(key);
    if (!m_hadBefore)
        return browserRecordRemove(name.c_str()) > 0;
    // The earlier update's entry stays: this HC may not be the one it was of.
    std::string text = m_before;
    const std::string since = "finished since: ";
    if (const size_t at = text.find(since); at != std::string::npos)
        text.erase(at, text.find('\n', at) + 1 - at);
    browserRecordWrite(name.c_str(), (text + since + taken(browserRecordNow()) + "\n").c_str());
    return true;
}

bool BrowserRecord::withdraw(const UpdateKey& key)
{
    if (!m_begun)
        return true;
    m_begun = false;
    const std::string name = keyFor(key);
    if (m_hadBefore)
        return browserRecordWrite(name.c_str(), m_before.c_str()) > 0;
    return browserRecordRemove(name.c_str()) > 0;
}
