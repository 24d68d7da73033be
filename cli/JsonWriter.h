// One JSON object for scripts, built as text. Keys and strings are escaped as JSON
// requires; text that is not valid UTF-8 (a Linux file name may be any bytes) has
// each bad byte replaced by U+FFFD, so the output is always valid JSON.
#pragma once
#include <cstdint>
#include <string>

class TJsonWriter {
public:
    TJsonWriter& BeginObject(const char* key = nullptr);
    TJsonWriter& EndObject();
    TJsonWriter& BeginArray(const char* key);
    TJsonWriter& EndArray();

    TJsonWriter& String(const char* key, const std::string& value);
    TJsonWriter& Number(const char* key, int64_t value);
    // Written with `decimals` digits after the point; never in exponent form.
    TJsonWriter& Number(const char* key, double value, int decimals);
    TJsonWriter& Bool(const char* key, bool value);
    TJsonWriter& Null(const char* key);

    const std::string& Text() const { return FText; }

    // `text` as a JSON string literal, quotes included.
    static std::string Quote(const std::string& text);

private:
    void Open(const char* key); // the comma before a member, and its key

    std::string FText;
    bool FFirst = true; // nothing yet in the innermost object or array
};
