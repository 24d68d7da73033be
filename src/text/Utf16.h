// The one conversion between the core's UTF-8 and the UTF-16 that Windows speaks
// (file names, window texts, device names, the command line). Written out rather than
// left to the platform so that it behaves the same on every build and is tested on
// every build: a byte sequence that is no UTF-8 (text/Utf8.h says how far one goes),
// or a lone surrogate, becomes U+FFFD and the rest of the text survives.
#pragma once
#include <string>
#include <string_view>

namespace quorvel {

namespace Utf16 {

std::u16string fromUtf8(std::string_view utf8);
std::string toUtf8(std::u16string_view utf16);

#ifdef _WIN32
// wchar_t is a UTF-16 unit on Windows.
inline std::wstring wide(std::string_view utf8)
{
    const std::u16string units = fromUtf8(utf8);
    return std::wstring(units.begin(), units.end());
}
inline std::string narrow(std::wstring_view wide) { return toUtf8(std::u16string(wide.begin(), wide.end())); }
#endif

} // namespace Utf16

} // namespace quorvel
