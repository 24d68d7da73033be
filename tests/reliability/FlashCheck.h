// What "Update Complete." promises: the HC's flash holds the image. Written once,
// used by every reliability test that looks at the simulator's flash.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace FlashCheck {
using Bytes = std::vector<uint8_t>;

// The program region from 0x8000, the database region when it was to be written,
// the three entries at 0x00, 0x08 and 0x18 and the closing word 0x0000 at 0x4C, all
// as the update writes them. The first 32 KB of the image (the HC's own boot code)
// are not compared: the loader never sends them.
::testing::AssertionResult holdsImage(const Bytes& flash, const Bytes& image, bool withDatabase);

// True when the closing word at 0x4C of segment 0 is programmed (0x0000): the HC
// then takes its flash for a finished update.
bool closingWordSet(const Bytes& flash);
} // namespace FlashCheck
