/*
 * Converts text both ways one character at a time, leaving the UTF-8 byte rules to Utf8::decode
 * and Utf8::append and doing only the surrogate arithmetic here.
 */
#include "text/Utf16.h"
#include "text/Utf8.h"

namespace quorvel {

namespace Utf16 {

std::u16string fromUtf8(std::string_view utf8)
{
    std::u16string out;
    out.reserve(utf8.size());
    for (size_t at = 0; at < utf8.size();) {
        const Utf8::Decoded c = Utf8::decode(utf8, at);
        const char32_t point = c.point;
        at += c.length;
        if (point < 0x10000) {
            out += static_cast<char16_t>(point);
        } else {
            // U+1F600 leaves 0xF600 after the subtraction: its top ten bits, 0x3D, give 0xD83D and
            // its low ten, 0x200, give 0xDE00.
            out += static_cast<char16_t>(0xD800 + ((point - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((point - 0x10000) & 0x3FF));
        }
    }
    return out;
}

std::string toUtf8(std::u16string_view utf16)
{
    std::string out;
    out.reserve(utf16.size());
    for (size_t at = 0; at < utf16.size(); ++at) {
        const char16_t unit = utf16[at];
        char32_t point = unit;
        if (unit >= 0xD800 && unit <= 0xDBFF && at + 1 < utf16.size() && utf16[at + 1] >= 0xDC00 &&
            utf16[at + 1] <= 0xDFFF) {
            point = 0x10000 + ((unit - 0xD800) << 10) + (utf16[at + 1] - 0xDC00);
            // Steps over the low half as well, which the loop would otherwise meet alone and
            // replace.
            ++at;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            point = Utf8::Replacement; // a surrogate without its other half
        }
        Utf8::append(out, point);
    }
    return out;
}

} // namespace Utf16

} // namespace quorvel
