// One JSON object for scripts, built as text. Keys and strings are escaped as JSON
// requires; text that is not valid UTF-8 (a Linux file name may be any bytes) has
// each bad byte replaced by U+FFFD, so the output is always valid JSON.
#pragma once
#include <cstdint>
#include <string>

class JsonWriter {
public:
    JsonWriter& beginObject(const char* key = nullptr);
    JsonWriter& endObject();
    JsonWriter& beginArray(const char* key);
    JsonWriter& endArray();

    JsonWriter& string(const char* key, const std::string& value);
    JsonWriter& number(const char* key, int64_t value);
    // Written with `decimals` digits after the point; never in exponent form.
    JsonWriter& number(const char* key, double value, int decimals);
    JsonWriter& boolean(const char* key, bool value);
    JsonWriter& null(const char* key);

    const std::string& text() const { return m_text; }

    // `text` as a JSON string literal, quotes included.
    static std::string quote(const std::string& text);

private:
    void open(const char* key); // the comma before a member, and its key

    std::string m_text;
    bool m_first = true; // nothing yet in the innermost object or array
};
