#include "JsonRead.h"

#include <cstdint>

namespace {
class TReader {
public:
    TReader(const std::string& text, TJsonFields& fields) : FText(text), FFields(fields) {}

    bool Document(std::string& error)
    {
        const bool ok = Value("") && (Space(), FAt == FText.size());
        if (!ok)
            error = "not valid JSON at byte " + std::to_string(FAt) + ": " + FText.substr(FAt, 20);
        return ok;
    }

private:
    void Space()
    {
        while (FAt < FText.size() && (FText[FAt] == ' ' || FText[FAt] == '\n' || FText[FAt] == '\r' || FText[FAt] == '\t'))
            ++FAt;
    }
    bool Take(char c)
    {
        Space();
        if (FAt < FText.size() && FText[FAt] == c) {
            ++FAt;
            return true;
        }
        return false;
    }
    bool Value(const std::string& path)
    {
        Space();
        if (FAt >= FText.size())
            return false;
        const char c = FText[FAt];
        if (c == '{')
            return Object(path);
        if (c == '[')
            return Array(path);
        if (c == '"') {
            std::string s;
            return String(s) && (FFields[path] = s, true);
        }
        for (const char* word : {"true", "false", "null"})
            if (FText.compare(FAt, std::char_traits<char>::length(word), word) == 0) {
                FFields[path] = word;
                FAt += std::char_traits<char>::length(word);
                return true;
            }
        return Number(path);
    }
    bool Object(const std::string& path)
    {
        ++FAt;
        if (Take('}'))
            return true;
        do {
            Space();
            std::string key;
            if (!String(key) || !Take(':') || !Value(path.empty() ? key : path + "." + key))
                return false;
        } while (Take(','));
        return Take('}');
    }
    bool Array(const std::string& path)
    {
        ++FAt;
        if (Take(']'))
            return true;
        int index = 0;
        do {
            if (!Value(path + "[" + std::to_string(index++) + "]"))
                return false;
        } while (Take(','));
        return Take(']');
    }
    bool Number(const std::string& path)
    {
        const size_t start = FAt;
        auto digits = [&] {
            const size_t from = FAt;
            while (FAt < FText.size() && FText[FAt] >= '0' && FText[FAt] <= '9')
                ++FAt;
            return FAt > from;
        };
        if (FAt < FText.size() && FText[FAt] == '-')
            ++FAt;
        if (FAt < FText.size() && FText[FAt] == '0')
            ++FAt;
        else if (!digits())
            return false;
        if (FAt < FText.size() && FText[FAt] == '.' && (++FAt, !digits()))
            return false;
        if (FAt < FText.size() && (FText[FAt] == 'e' || FText[FAt] == 'E')) {
            ++FAt;
            if (FAt < FText.size() && (FText[FAt] == '+' || FText[FAt] == '-'))
                ++FAt;
            if (!digits())
                return false;
        }
        FFields[path] = FText.substr(start, FAt - start);
        return true;
    }
    static void Append(std::string& out, uint32_t code)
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
    bool Hex4(uint32_t& code)
    {
        if (FAt + 4 > FText.size())
            return false;
        code = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = FText[FAt++];
            const int v = h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10 : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
            if (v < 0)
                return false;
            code = code << 4 | static_cast<uint32_t>(v);
        }
        return true;
    }
    // A UTF-8 sequence copied as it is; false for one that is not valid.
    bool Utf8(std::string& out)
    {
        const auto lead = static_cast<unsigned char>(FText[FAt]);
        const size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead <= 0xDF ? 2 : 0;
        if (length == 0 || FAt + length > FText.size())
            return false;
        for (size_t i = 1; i < length; ++i)
            if ((static_cast<unsigned char>(FText[FAt + i]) & 0xC0) != 0x80)
                return false;
        out.append(FText, FAt, length);
        FAt += length;
        return true;
    }
    bool String(std::string& out)
    {
        if (FAt >= FText.size() || FText[FAt] != '"')
            return false;
        ++FAt;
        while (FAt < FText.size()) {
            const auto c = static_cast<unsigned char>(FText[FAt]);
            if (c == '"') {
                ++FAt;
                return true;
            }
            if (c < 0x20)
                return false;
            if (c >= 0x80) {
                if (!Utf8(out))
                    return false;
                continue;
            }
            ++FAt;
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            if (FAt >= FText.size())
                return false;
            const char e = FText[FAt++];
            uint32_t code = 0;
            switch (e) {
            case '"': case '\\': case '/': out += e; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'u':
                if (!Hex4(code) || (code >= 0xD800 && code <= 0xDFFF))
                    return false; // the tool writes no surrogate pairs
                Append(out, code);
                break;
            default:
                return false;
            }
        }
        return false;
    }

    const std::string& FText;
    TJsonFields& FFields;
    size_t FAt = 0;
};
} // namespace

bool ReadJson(const std::string& text, TJsonFields& fields, std::string& error)
{
    fields.clear();
    return TReader(text, fields).Document(error);
}
