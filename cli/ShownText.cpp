/*
 * Makes text from outside fit to show on a terminal: well-formed UTF-8 passes through, while
 * control characters and malformed bytes become visible escapes. shownText walks the string and
 * asks utf8SequenceLength at each position how many bytes belong together; 0 marks a byte that
 * starts no valid sequence.
 */
#include "ShownText.h"

#include <cstdint>
#include <cstdio>

size_t utf8SequenceLength(const std::string& text, size_t at)
{
    // char may be signed; without the cast, bytes from 0x80 up would compare as negative numbers.
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    size_t length = 0;
    uint32_t value = 0;
    if (lead < 0x80)
        return 1;
    // 0xC0 and 0xC1 could begin only overlong forms, and leads above 0xF4 only values past
    // U+10FFFF, so they fall through to 0.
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
        // Each following byte adds six bits: E2 82 AC gives 0x2, 0x82, then 0x20AC.
        value = value << 6 | (byte(at + i) & 0x3Fu);
    }
    // Rejects values that fit a shorter form, such as E0 80 80 for zero. Two-byte forms need no
    // test, as the lead range excludes them.
    const bool overlong = (length == 3 && value < 0x800) || (length == 4 && value < 0x10000);
    if (overlong || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
        return 0;
    return length;
}

std::string shownText(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    char escaped[8];
    for (size_t at = 0; at < text.size();) {
        const auto c = static_cast<unsigned char>(text[at]);
        const size_t length = utf8SequenceLength(text, at);
        if (length > 1) {
            const auto second = static_cast<unsigned char>(text[at + 1]);
            if (c == 0xC2 && second < 0xA0) { // U+0080..U+009F
                std::snprintf(escaped, sizeof escaped, "\\u%04X", second);
                out += escaped;
            } else {
                out.append(text, at, length);
            }
            at += length;
            continue;
        }
        // A malformed sequence costs one byte, and decoding starts afresh at the next, so valid
        // text right after it survives.
        ++at;
        if (length == 1 && c >= 0x20 && c != 0x7F) {
            out += static_cast<char>(c);
            continue;
        }
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\v': out += "\\v"; break;
        case 0x1B: out += "\\e"; break;
        default:
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        }
    }
    return out;
}
