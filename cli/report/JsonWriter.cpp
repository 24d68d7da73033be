#include "report/JsonWriter.h"
#include "text/Utf8.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>

using namespace quorvel;

using Json = nlohmann::ordered_json;

namespace {
// The library's compact form, with two characters escaped that JSON allows as they
// are, as the tool has always written them: DEL, and U+FFFD, which stands for bytes
// that were no UTF-8, so that the bytes show where a name was mangled. Neither occurs
// outside a string in what the library writes. Its own handling of bad UTF-8 never
// comes into play: every string reaching it has been made valid.
std::string written(const Json& value)
{
    const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '\x7F') {
            out += "\\u007f";
        } else if (text.compare(at, 3, "\xEF\xBF\xBD") == 0) {
            out += "\\ufffd";
            at += 2;
        } else {
            out += text[at];
        }
    }
    return out;
}
} // namespace

JsonWriter::JsonWriter() = default;
JsonWriter::~JsonWriter() = default;

std::string JsonWriter::quote(const std::string& text) { return written(Json(Utf8::valid(text))); }

JsonWriter& JsonWriter::add(const char* key, Json value)
{
    if (m_open.empty()) {
        m_text = written(value);
    } else if (m_open.back().is_array()) {
        m_open.back().push_back(std::move(value));
    } else {
        m_open.back()[Utf8::valid(key ? key : "")] = std::move(value);
    }
    return *this;
}

JsonWriter& JsonWriter::begin(const char* key, Json container)
{
    m_open.push_back(std::move(container));
    m_keys.emplace_back(key ? key : "");
    return *this;
}

JsonWriter& JsonWriter::end()
{
    Json done = std::move(m_open.back());
    const std::string key = std::move(m_keys.back());
    m_open.pop_back();
    m_keys.pop_back();
    return add(key.c_str(), std::move(done));
}

JsonWriter& JsonWriter::beginObject(const char* key) { return begin(key, Json::object()); }
JsonWriter& JsonWriter::endObject() { return end(); }
JsonWriter& JsonWriter::beginArray(const char* key) { return begin(key, Json::array()); }
JsonWriter& JsonWriter::endArray() { return end(); }

JsonWriter& JsonWriter::string(const char* key, const std::string& value) { return add(key, Utf8::valid(value)); }
JsonWriter& JsonWriter::number(const char* key, int64_t value) { return add(key, value); }
JsonWriter& JsonWriter::boolean(const char* key, bool value) { return add(key, value); }
JsonWriter& JsonWriter::null(const char* key) { return add(key, nullptr); }
JsonWriter& JsonWriter::embed(const char* key, const std::string& jsonText) { return add(key, Json::parse(jsonText)); }

JsonWriter& JsonWriter::number(const char* key, double value, int decimals)
{
    if (!std::isfinite(value)) // JSON has no NaN or infinity
        return null(key);
    // Rounded as printf rounds; the library then writes the shortest number that
    // reads back as the rounded one: "9.7", "35.0".
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    if (decimals <= 0)
        return add(key, std::strtoll(text, nullptr, 10));
    return add(key, std::strtod(text, nullptr));
}
