// What an update left in the simulated flash, from the simulator's dumps: the image
// from 0x8000 on, the hand control's boot code untouched, and in the first bytes of
// segment 0 only the three entries and the closing word.
#include "WineTestOptions.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

namespace {
std::vector<uint8_t> readWhole(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The first offset in [from, to) where the two differ, or `to`.
size_t firstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, size_t from, size_t to)
{
    for (size_t i = from; i < to; ++i)
        if (a[i] != b[i])
            return i;
    return to;
}

constexpr size_t Hardware3Flash = 0x100000;
constexpr size_t BootCodeEnd = 0x8000;
constexpr size_t LoaderArea = 0x50; // below it the loader writes its entries
} // namespace

TEST(FlashDump, HoldsTheImageAfterTheUpdate)
{
    REQUIRE_OPTION(wineTestOptions().image);
    REQUIRE_OPTION(wineTestOptions().dump);
    REQUIRE_OPTION(wineTestOptions().pristine);
    const auto image = readWhole(wineTestOptions().image);
    const auto flash = readWhole(wineTestOptions().dump);
    const auto pristine = readWhole(wineTestOptions().pristine);
    ASSERT_EQ(image.size(), Hardware3Flash);
    ASSERT_EQ(flash.size(), Hardware3Flash);
    ASSERT_EQ(pristine.size(), Hardware3Flash);

    EXPECT_EQ(firstDifference(flash, image, BootCodeEnd, Hardware3Flash), Hardware3Flash)
        << "program or database region differs from the image";
    EXPECT_EQ(firstDifference(flash, pristine, LoaderArea, BootCodeEnd), BootCodeEnd) << "the boot code changed";

    std::array<uint8_t, LoaderArea> entries{};
    entries.fill(0xFF);
    const std::array<std::pair<size_t, std::array<uint8_t, 4>>, 3> written = {{
        {0x00, {0x00, 0xEF, 0x50, 0xF0}},
        {0x08, {0x08, 0xEF, 0x40, 0xF0}},
        {0x18, {0x00, 0xEF, 0x48, 0xF0}},
    }};
    for (const auto& [offset, bytes] : written)
        std::copy(bytes.begin(), bytes.end(), entries.begin() + static_cast<std::ptrdiff_t>(offset));
    entries[0x4C] = 0x00; // the closing word
    entries[0x4D] = 0x00;
    for (size_t i = 0; i < LoaderArea; ++i)
        EXPECT_EQ(flash[i], entries[i]) << "at 0x" << std::hex << i;
}
