#include "report/ShownText.h"
#include "text/Utf8.h"

#include <cstdio>

using namespace quorvel;

std::string shownText(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    char escaped[8];
    for (size_t at = 0; at < text.size();) {
        const Utf8::Decoded c = Utf8::decode(text, at);
        if (c.valid && c.length > 1) {
            if (c.point < 0xA0) { // U+0080..U+009F
                std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(c.point));
                out += escaped;
            } else {
                out.append(text, at, c.length);
            }
            at += c.length;
            continue;
        }
        if (c.valid && c.point >= 0x20 && c.point != 0x7F) {
            out += text[at++];
            continue;
        }
        for (const size_t end = at + c.length; at < end; ++at) {
            switch (text[at]) {
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\a':
                out += "\\a";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\v':
                out += "\\v";
                break;
            case 0x1B:
                out += "\\e";
                break;
            default:
                std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(text[at]));
                out += escaped;
            }
        }
    }
    return out;
}
