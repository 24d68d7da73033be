#include "JsonWriter.h"
#include "ShownText.h"

#include <cmath>
#include <cstdio>

std::string TJsonWriter::Quote(const std::string& text)
{
    std::string out = "\"";
    for (size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        const size_t length = Utf8SequenceLength(text, at);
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
