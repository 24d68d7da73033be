// The one UTF-8 decoder. Text from outside (a Linux file name may be any bytes, a
// port's description is what the driver says) is read with it wherever its
// characters matter: converted to Windows' UTF-16, written into JSON, shown on a
// terminal. One rule for what is no UTF-8 everywhere: each maximal ill-formed part
// (a byte that cannot start a sequence, or the start of a sequence up to where it
// goes wrong) is one bad character, U+FFFD where a character must stand for it, so
// that a stray byte never swallows the character after it.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel {

namespace Utf8 {

constexpr char32_t Replacement = 0xFFFD;

struct Decoded {
    char32_t point; // U+FFFD when not valid
    size_t length;  // the bytes it takes, at least 1
    bool valid;     // false for an ill-formed part (overlong forms, surrogates and
                    // values above U+10FFFF included)
};

// The character that starts at text[at], which is inside `text`.
Decoded decode(std::string_view text, size_t at);

void append(std::string& out, char32_t point);

// `text` with each ill-formed part replaced by U+FFFD: always valid UTF-8.
std::string valid(std::string_view text);

} // namespace Utf8

} // namespace quorvel
