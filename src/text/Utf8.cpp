/*
 * Reads, writes and cleans UTF-8. decode takes one character or one ill-formed part and reports
 * how many bytes it used; valid walks a text by adding that length. Since a length is at least 1,
 * such a walk ends.
 */
#include "text/Utf8.h"

namespace quorvel {

namespace Utf8 {

Decoded decode(std::string_view text, size_t at)
{
    const size_t start = at;
    const auto bad = [&] { return Decoded{Replacement, at - start, false}; };
    const auto lead = static_cast<unsigned char>(text[at++]);
    if (lead < 0x80)
        return {lead, 1, true};
    int length = 0;
    char32_t point = 0;
    // For the leads accepted below, the second byte settles whether the form is overlong, a
    // surrogate or too large, so later bytes need just the 10xxxxxx check.
    unsigned char low = 0x80, high = 0xBF; // the allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, point = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0; // no overlong forms
        if (lead == 0xED)
            high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, point = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F; // nothing above U+10FFFF
    } else {
        return bad();
    }
    for (int i = 1; i < length; ++i) {
        if (at >= text.size())
            return bad();
        // Looked at before `at` moves, so a byte that does not fit is left for the next call: E2
        // 82 41 gives a bad part of length 2, then 'A'.
        const auto next = static_cast<unsigned char>(text[at]);
        if (i == 1 ? (next < low || next > high) : (next & 0xC0) != 0x80)
            return bad();
        // E2 82 AC builds 0x2, 0x82, then 0x20AC.
        point = point << 6 | (next & 0x3F);
        ++at;
    }
    return {point, at - start, true};
}

// Picks the shortest form by size alone; surrogates and values above U+10FFFF are for the caller
// to keep out.
void append(std::string& out, char32_t point)
{
    if (point < 0x80) {
        out += static_cast<char>(point);
    } else if (point < 0x800) {
        out += static_cast<char>(0xC0 | point >> 6);
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        out += static_cast<char>(0xE0 | point >> 12);
        out += static_cast<char>(0x80 | (point >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | point >> 18);
        out += static_cast<char>(0x80 | (point >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (point >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    }
}

std::string valid(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const Decoded c = decode(text, at);
        if (c.valid)
            out.append(text, at, c.length);
        else
            append(out, Replacement);
        at += c.length;
    }
    return out;
}

} // namespace Utf8

} // namespace quorvel
