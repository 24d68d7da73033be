/*
 * Turns JSON text into a flat map from path to value. readJson hands the text to the library's
 * parser, which calls the Flattener as it reads; a stack of open containers supplies the path, and
 * each scalar is stored as it arrives. A callback that returns false ends the parse.
 */
#include "JsonRead.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace {
using Json = nlohmann::json;

// Flattens the library's parse events into paths as they come. Integers come as
// values only and are written back in their one plain form; the other numbers come
// with their text.
class Flattener : public nlohmann::json_sax<Json> {
public:
    explicit Flattener(JsonFields& fields) : m_fields(fields) {}

    std::string error;

    bool null() override { return put("null"); }
    bool boolean(bool value) override { return put(value ? "true" : "false"); }
    bool number_integer(number_integer_t value) override { return put(std::to_string(value)); }
    bool number_unsigned(number_unsigned_t value) override { return put(std::to_string(value)); }
    bool number_float(number_float_t, const string_t& text) override { return put(text); }
    bool string(string_t& value) override { return put(value); }
    bool binary(binary_t&) override { return false; } // not in JSON text
    bool start_object(std::size_t) override { return open(false); }
    bool key(string_t& key) override
    {
        m_open.back().key = key;
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(true); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t at, const std::string&, const nlohmann::detail::exception& e) override
    {
        error = "not valid JSON at byte " + std::to_string(at) + ": " + e.what();
        return false;
    }

private:
    struct Open {
        std::string path;
        bool array;
        int index = 0;
        std::string key;
    };

    // The path of the value that comes next: "a.b", "a.b[0]".
    std::string next()
    {
        if (m_open.empty())
            return "";
        Open& o = m_open.back();
        // Each element takes the index and moves it on, nested containers included: in [[5],6] the
        // 5 gets "[0][0]" and the 6 gets "[1]".
        if (o.array)
            return o.path + "[" + std::to_string(o.index++) + "]";
        return o.path.empty() ? o.key : o.path + "." + o.key;
    }
    bool put(const std::string& value)
    {
        // A repeated key overwrites the earlier value, and a scalar that is the whole text is
        // stored under the empty path.
        m_fields[next()] = value;
        return true;
    }
    bool open(bool array)
    {
        // next() runs before the push, while the parent is still on top; it also advances the
        // index of a parent array.
        m_open.push_back({next(), array, 0, {}});
        return true;
    }
    bool close()
    {
        m_open.pop_back();
        return true;
    }

    JsonFields& m_fields;
    std::vector<Open> m_open;
};
} // namespace

bool readJson(const std::string& text, JsonFields& fields, std::string& error)
{
    // After a failure the map may hold fields read before the error, so use it only when the
    // result is true.
    fields.clear();
    Flattener flattener(fields);
    if (Json::sax_parse(text, &flattener))
        return true;
    error = flattener.error.empty() ? "not valid JSON" : flattener.error;
    return false;
}
