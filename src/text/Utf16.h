// The one conversion between the core's UTF-8 and the UTF-16 that Windows speaks
// (file names, window texts, device names, the command line). Written out rather than
// left to the platform so that it behaves the same on every build and is tested on
// every build: a byte sequence that is no UTF-8, or a lone surrogate, becomes U+FFFD
// and the rest of the text survives.
#pragma once
#include <string>
#include <string_view>

namespace Utf16 {

std::u16string FromUtf8(std::string_view utf8);
std::string ToUtf8(std::u16string_view utf16);

#ifdef _WIN32
// wchar_t is a UTF-16 unit on Windows.
inline std::wstring Wide(std::string_view utf8)
{
    const std::u16string units = FromUtf8(utf8);
    return std::wstring(units.begin(), units.end());
}
inline std::string Narrow(std::wstring_view wide)
{
    return ToUtf8(std::u16string(wide.begin(), wide.end()));
}
#endif

} // namespace Utf16
