// One JSON object for scripts, built member by member and written compact, members
// in the order they were added. Text that is not valid UTF-8 (a Linux file name may
// be any bytes) has each ill-formed part replaced by U+FFFD, so the output is always
// valid JSON.
#pragma once
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>
#include <vector>

class JsonWriter {
public:
    JsonWriter();
    ~JsonWriter();

    JsonWriter& beginObject(const char* key = nullptr);
    JsonWriter& endObject();
    JsonWriter& beginArray(const char* key);
    JsonWriter& endArray();

    JsonWriter& string(const char* key, const std::string& value);
    JsonWriter& number(const char* key, int64_t value);
    // Rounded to `decimals` digits after the point, as printf rounds: with none an
    // integer, else the shortest number that reads back as the rounded one ("9.7",
    // "35.0"), never in exponent form below 10^15. NaN and infinity: null.
    JsonWriter& number(const char* key, double value, int decimals);
    JsonWriter& boolean(const char* key, bool value);
    JsonWriter& null(const char* key);
    // A whole value another writer made (its text()), as it is.
    JsonWriter& embed(const char* key, const std::string& jsonText);

    // The object, once its last endObject() is written.
    const std::string& text() const { return m_text; }

    // `text` as a JSON string literal, quotes included.
    static std::string quote(const std::string& text);

private:
    JsonWriter& add(const char* key, nlohmann::ordered_json value);
    JsonWriter& begin(const char* key, nlohmann::ordered_json container);
    JsonWriter& end();

    // The objects and arrays begun and not yet ended, outermost first, each with the
    // key it goes under in the one around it.
    std::vector<nlohmann::ordered_json> m_open;
    std::vector<std::string> m_keys;
    std::string m_text;
};
