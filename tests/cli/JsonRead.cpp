/*
 * Checks a whole text as JSON by recursive descent and flattens it into fields that hold each
 * scalar's text under its path. readJson empties the fields and runs one Reader over the text;
 * value picks a parser by the first character, and object and array call back into value with a
 * longer path. The parsers share one position, m_at, which only moves forward, so a failure passes
 * up as false and leaves the position where reading stopped, for the error message. Empty objects
 * and arrays leave no field.
 */
#include "JsonRead.h"

#include <cstdint>

namespace {
class Reader {
public:
    Reader(const std::string& text, JsonFields& fields) : m_text(text), m_fields(fields) {}

    bool document(std::string& error)
    {
        // Trailing whitespace is skipped before the end is compared, so a final newline passes but
        // a second value after the first fails.
        const bool ok = value("") && (space(), m_at == m_text.size());
        if (!ok)
            error = "not valid JSON at byte " + std::to_string(m_at) + ": " + m_text.substr(m_at, 20);
        return ok;
    }

private:
    void space()
    {
        while (m_at < m_text.size() && (m_text[m_at] == ' ' || m_text[m_at] == '\n' || m_text[m_at] == '\r' || m_text[m_at] == '\t'))
            ++m_at;
    }
    bool take(char c)
    {
        space();
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }
    // The path is the key under which a scalar is stored; a scalar that is the whole document goes
    // under "". Types are not kept: the string "true" and the word true store the same text.
    bool value(const std::string& path)
    {
        space();
        if (m_at >= m_text.size())
            return false;
        const char c = m_text[m_at];
        if (c == '{')
            return object(path);
        if (c == '[')
            return array(path);
        if (c == '"') {
            std::string s;
            // Stored only once the closing quote is found; a key that occurs twice keeps its later
            // value.
            return string(s) && (m_fields[path] = s, true);
        }
        // A word cut short by the end of the text, such as "tru", does not compare equal and goes
        // on to number, which refuses it.
        for (const char* word : {"true", "false", "null"})
            if (m_text.compare(m_at, std::char_traits<char>::length(word), word) == 0) {
                m_fields[path] = word;
                m_at += std::char_traits<char>::length(word);
                return true;
            }
        return number(path);
    }
    bool object(const std::string& path)
    {
        ++m_at;
        if (take('}'))
            return true;
        do {
            space();
            std::string key;
            // For {"hc":{"port":"x"}} the inner call gets path "hc" and stores "x" under
            // "hc.port". After a comma a key is required, so {"a":1,} fails here.
            if (!string(key) || !take(':') || !value(path.empty() ? key : path + "." + key))
                return false;
        } while (take(','));
        return take('}');
    }
    bool array(const std::string& path)
    {
        ++m_at;
        if (take(']'))
            return true;
        int index = 0;
        do {
            // Elements count from 0, so the second element of "a" is "a[1]", and a key "b" inside
            // it "a[1].b".
            if (!value(path + "[" + std::to_string(index++) + "]"))
                return false;
        } while (take(','));
        return take(']');
    }
    bool number(const std::string& path)
    {
        const size_t start = m_at;
        auto digits = [&] {
            const size_t from = m_at;
            while (m_at < m_text.size() && m_text[m_at] >= '0' && m_text[m_at] <= '9')
                ++m_at;
            return m_at > from;
        };
        if (m_at < m_text.size() && m_text[m_at] == '-')
            ++m_at;
        // A leading zero stands alone: in "01" the number ends after the 0, and the caller then
        // fails on the 1.
        if (m_at < m_text.size() && m_text[m_at] == '0')
            ++m_at;
        else if (!digits())
            return false;
        if (m_at < m_text.size() && m_text[m_at] == '.' && (++m_at, !digits()))
            return false;
        if (m_at < m_text.size() && (m_text[m_at] == 'e' || m_text[m_at] == 'E')) {
            ++m_at;
            if (m_at < m_text.size() && (m_text[m_at] == '+' || m_text[m_at] == '-'))
                ++m_at;
            if (!digits())
                return false;
        }
        // The number is kept as written, without conversion, so 1.50 stays "1.50".
        m_fields[path] = m_text.substr(start, m_at - start);
        return true;
    }
    // Writes a code point as UTF-8: 0xE9 takes the two-byte branch and gives C3 A9.
    static void append(std::string& out, uint32_t code)
    {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | code >> 6);
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | code >> 12);
            out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | code >> 18);
            out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    bool hex4(uint32_t& code)
    {
        // Checked once up front so the loop can index four characters without passing the end.
        if (m_at + 4 > m_text.size())
            return false;
        code = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = m_text[m_at++];
            const int v = h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10 : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
            if (v < 0)
                return false;
            code = code << 4 | static_cast<uint32_t>(v);
        }
        return true;
    }
    // A UTF-8 sequence copied as it is; false for one that is not valid.
    bool utf8(std::string& out)
    {
        const auto lead = static_cast<unsigned char>(m_text[m_at]);
        const size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead <= 0xDF ? 2 : 0;
        if (length == 0 || m_at + length > m_text.size())
            return false;
        // Every continuation byte is checked before anything is copied, so on failure m_at still
        // points at the lead byte.
        for (size_t i = 1; i < length; ++i)
            if ((static_cast<unsigned char>(m_text[m_at + i]) & 0xC0) != 0x80)
                return false;
        out.append(m_text, m_at, length);
        m_at += length;
        return true;
    }
    bool string(std::string& out)
    {
        // No whitespace is skipped here; callers do that first, and m_at must be on the opening
        // quote.
        if (m_at >= m_text.size() || m_text[m_at] != '"')
            return false;
        ++m_at;
        while (m_at < m_text.size()) {
            // Unsigned, because a plain char may be negative for bytes from 0x80 up and would then
            // pass for a control character below.
            const auto c = static_cast<unsigned char>(m_text[m_at]);
            if (c == '"') {
                ++m_at;
                return true;
            }
            if (c < 0x20)
                return false;
            if (c >= 0x80) {
                if (!utf8(out))
                    return false;
                // utf8 has already moved m_at past the sequence, so the step below must not run.
                continue;
            }
            ++m_at;
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            if (m_at >= m_text.size())
                return false;
            const char e = m_text[m_at++];
            uint32_t code = 0;
            switch (e) {
            case '"': case '\\': case '/': out += e; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'u':
                if (!hex4(code) || (code >= 0xD800 && code <= 0xDFFF))
                    return false; // the tool writes no surrogate pairs
                append(out, code);
                break;
            default:
                return false;
            }
        }
        return false;
    }

    const std::string& m_text;
    JsonFields& m_fields;
    size_t m_at = 0;
};
} // namespace

bool readJson(const std::string& text, JsonFields& fields, std::string& error)
{
    // Drops results of an earlier read. After a failure the fields still hold whatever was read
    // before the error, so use them only when this returns true.
    fields.clear();
    return Reader(text, fields).document(error);
}
