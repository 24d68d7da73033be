/*
 * Builds a JSON text piece by piece in m_text. Each value goes through open, which writes the
 * comma and the key, and m_first tells it whether the current object or array is still empty. The
 * calls return the writer so that they can be chained. Nesting is not checked: the caller must
 * match every begin with its end.
 */
#include "JsonWriter.h"
#include "ShownText.h"

#include <cmath>
#include <cstdio>

std::string JsonWriter::quote(const std::string& text)
{
    std::string out = "\"";
    for (size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        const size_t length = utf8SequenceLength(text, at);
        // A length of 0 marks a byte that starts no valid sequence. It becomes U+FFFD and only
        // that byte is skipped, so reading resumes at the next one.
        if (length == 0) {
            out += "\\ufffd";
            ++at;
            continue;
        }
        // A whole multi-byte character is copied as it is; JSON needs no escape for it.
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

void JsonWriter::open(const char* key)
{
    if (!m_first)
        m_text += ',';
    m_first = false;
    // Elements of an array have no name and pass a null key.
    if (key)
        m_text += quote(key) + ':';
}

JsonWriter& JsonWriter::beginObject(const char* key)
{
    open(key);
    m_text += '{';
    // The new object is empty, so its first member gets no comma.
    m_first = true;
    return *this;
}

JsonWriter& JsonWriter::endObject()
{
    m_text += '}';
    // The object just closed is itself a member of what surrounds it, so whatever follows needs a
    // comma, even if the object was empty.
    m_first = false;
    return *this;
}

JsonWriter& JsonWriter::beginArray(const char* key)
{
    open(key);
    m_text += '[';
    m_first = true;
    return *this;
}

JsonWriter& JsonWriter::endArray()
{
    m_text += ']';
    m_first = false;
    return *this;
}

JsonWriter& JsonWriter::string(const char* key, const std::string& value)
{
    open(key);
    m_text += quote(value);
    return *this;
}

JsonWriter& JsonWriter::number(const char* key, int64_t value)
{
    open(key);
    m_text += std::to_string(value);
    return *this;
}

JsonWriter& JsonWriter::number(const char* key, double value, int decimals)
{
    open(key);
    if (!std::isfinite(value)) { // JSON has no NaN or infinity
        m_text += "null";
        return *this;
    }
    char text[64];
    // Rounded to the given number of decimals; with 0 there is no decimal point.
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    m_text += text;
    return *this;
}

JsonWriter& JsonWriter::boolean(const char* key, bool value)
{
    open(key);
    m_text += value ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::null(const char* key)
{
    open(key);
    m_text += "null";
    return *this;
}
