/*
 * Checks a flash dump against the image in steps, size first, then the image regions, the fixed
 * entries and the closing word, and returns at the first failure with a message naming it. The
 * size check comes first because the later comparison walks both buffers with the same offsets.
 */
#include "FlashCheck.h"

#include <algorithm>
#include <cstdio>

namespace FlashCheck {
namespace {
constexpr size_t ProgramStart = 0x8000;
constexpr size_t DatabaseStart = 0x60000;
constexpr size_t ClosingWord = 0x4C;

struct Entry {
    size_t at;
    Bytes bytes;
};
// Held against these fixed bytes, not the image, since the image comparison starts at 0x8000.
const Entry Entries[] = {
    {0x00, {0x00, 0xEF, 0x50, 0xF0}},
    {0x08, {0x08, 0xEF, 0x40, 0xF0}},
    {0x18, {0x00, 0xEF, 0x48, 0xF0}},
};

// The first address in [from, to) where the two differ, or `to`.
size_t firstDifference(const Bytes& a, const Bytes& b, size_t from, size_t to)
{
    // Only the first range is bounded, so `b` must also reach `to`.
    const auto at =
        std::mismatch(a.begin() + static_cast<std::ptrdiff_t>(from), a.begin() + static_cast<std::ptrdiff_t>(to),
                      b.begin() + static_cast<std::ptrdiff_t>(from));
    return static_cast<size_t>(at.first - a.begin());
}

// No zero padding: 5 gives "0x5".
std::string hex(size_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%zX", value);
    return text;
}
} // namespace

::testing::AssertionResult holdsImage(const Bytes& flash, const Bytes& image, bool withDatabase)
{
    if (flash.size() != image.size())
        return ::testing::AssertionFailure()
               << "the flash has " << flash.size() << " bytes, the image " << image.size();
    // Without the database, bytes from 0x60000 on may differ; both buffers must still reach that
    // address.
    const size_t regionEnd = withDatabase ? image.size() : DatabaseStart;
    // A result equal to regionEnd means no difference, so `at` is a valid index in the message.
    if (size_t at = firstDifference(flash, image, ProgramStart, regionEnd); at != regionEnd)
        return ::testing::AssertionFailure() << "flash and image differ first at " << hex(at) << ": " << hex(flash[at])
                                             << " instead of " << hex(image[at]);
    for (const Entry& entry : Entries)
        if (!std::equal(entry.bytes.begin(), entry.bytes.end(), flash.begin() + static_cast<std::ptrdiff_t>(entry.at)))
            return ::testing::AssertionFailure() << "the entry at " << hex(entry.at) << " is not programmed";
    if (!closingWordSet(flash))
        return ::testing::AssertionFailure() << "the closing word at 0x4C is not 0x0000";
    return ::testing::AssertionSuccess();
}

bool closingWordSet(const Bytes& flash)
{
    // Both bytes, 0x4C and 0x4D, must exist: a dump under 78 bytes gives false.
    return flash.size() > ClosingWord + 1 && flash[ClosingWord] == 0x00 && flash[ClosingWord + 1] == 0x00;
}
} // namespace FlashCheck
