#include "JsonWriter.h"

#include <cmath>
#include <cstdio>

namespace {
// The length of the UTF-8 sequence that starts at text[at], or 0 when it is not a
// valid one (overlong forms, surrogates and values above U+10FFFF included).
size_t Utf8Length(const std::string& text, size_t at)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    size_t length = 0;
    uint32_t value = 0;
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07u;
    } else {
        return 0;
    }
    if (at + length > text.size())
        return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        value = value << 6 | (byte(at + i) & 0x3Fu);
    }
    const bool overlong = (length == 3 && value < 0x800) || (length == 4 && value < 0x10000);
    if (overlong || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
        return 0;
    return length;
}
} // namespace

std::string TJsonWriter::Quote(const std::string& text)
{
    std::string out = "\"";
    for (size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        const size_t length = Utf8Length(text, at);
        if (length == 0) {
            out += "\\ufffd";
            ++at;
            continue;
        }
        if (length > 1) {
            out.append(text, at, length);
            at += length;
            continue;
        }
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += static_cast<char>(c);
            }
        }
        ++at;
    }
    return out + "\"";
}

void TJsonWriter::Open(const char* key)
{
    if (!FFirst)
        FText += ',';
    FFirst = false;
    if (key)
        FText += Quote(key) + ':';
}

TJsonWriter& TJsonWriter::BeginObject(const char* key)
{
    Open(key);
    FText += '{';
    FFirst = true;
    return *this;
}

TJsonWriter& TJsonWriter::EndObject()
{
    FText += '}';
    FFirst = false;
    return *this;
}

TJsonWriter& TJsonWriter::BeginArray(const char* key)
{
    Open(key);
    FText += '[';
    FFirst = true;
    return *this;
}

TJsonWriter& TJsonWriter::EndArray()
{
    FText += ']';
    FFirst = false;
    return *this;
}

TJsonWriter& TJsonWriter::String(const char* key, const std::string& value)
{
    Open(key);
    FText += Quote(value);
    return *this;
}

TJsonWriter& TJsonWriter::Number(const char* key, int64_t value)
{
    Open(key);
    FText += std::to_string(value);
    return *this;
}

TJsonWriter& TJsonWriter::Number(const char* key, double value, int decimals)
{
    Open(key);
    if (!std::isfinite(value)) { // JSON has no NaN or infinity
        FText += "null";
        return *this;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    FText += text;
    return *this;
}

TJsonWriter& TJsonWriter::Bool(const char* key, bool value)
{
    Open(key);
    FText += value ? "true" : "false";
    return *this;
}

TJsonWriter& TJsonWriter::Null(const char* key)
{
    Open(key);
    FText += "null";
    return *this;
}
