#include "text/Utf16.h"
#include "text/Utf8.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

TEST(Utf16, WellFormedTextGoesBothWaysUnchanged)
{
    const struct {
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"", u""},
        {"C:\\Quorvel\\update.QVF", u"C:\\Quorvel\\update.QVF"},
        {"Firmware-\xC3\xA9\xC3\x9F\xE4\xB8\xAD.QVF", u"Firmware-\u00E9\u00DF\u4E2D.QVF"},
        {"\xF0\x9F\x94\xAD", u"\U0001F52D"}, // outside the basic plane: a surrogate pair
        {"\xEF\xBF\xBF\xF4\x8F\xBF\xBF", u"\uFFFF\U0010FFFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(Utf16::fromUtf8(c.utf8), c.utf16);
        EXPECT_EQ(Utf16::toUtf8(c.utf16), c.utf8);
    }
}

// What is no UTF-8 becomes U+FFFD, one for each maximal ill-formed part, and the
// characters around it survive: the same in UTF-16 and in the UTF-8 made valid.
TEST(Utf16, IllFormedUtf8BecomesReplacementCharacters)
{
    const struct {
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"a\xFF"
         "b",
         u"a\uFFFDb"},
        {"\xE4\xB8", u"\uFFFD"}, // cut short at the end
        {"\xE4\xB8"
         "x",
         u"\uFFFDx"},                                      // cut short before an ASCII byte
        {"\xC0\xAF", u"\uFFFD\uFFFD"},                     // an overlong slash
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},           // a surrogate written as UTF-8
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"}, // above U+10FFFF
        {"\x80"
         "COM3",
         u"\uFFFDCOM3"}, // a stray continuation byte
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(Utf16::fromUtf8(c.utf8), c.utf16);
        EXPECT_EQ(Utf8::valid(c.utf8), Utf16::toUtf8(c.utf16));
    }
}

TEST(Utf16, LoneSurrogatesBecomeReplacementCharacters)
{
    EXPECT_EQ(Utf16::toUtf8(std::u16string{u'a', char16_t(0xD83D), u'b'}), "a\xEF\xBF\xBD"
                                                                           "b");
    EXPECT_EQ(Utf16::toUtf8(std::u16string{char16_t(0xDE00)}), "\xEF\xBF\xBD");
    EXPECT_EQ(Utf16::toUtf8(std::u16string{char16_t(0xD83D)}), "\xEF\xBF\xBD"); // cut at the end
}

} // namespace
