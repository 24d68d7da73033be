// The hand control's flash, by hardware major number. Every hardware has 64 KB
// segments with one sector each, except the top segment, which the flash chip splits
// into four boot-block sectors (32 KB, 8 KB, 8 KB, 16 KB).
#pragma once
#include <cstdint>

namespace quorvel {

struct FlashGeometry {
    int hardwareMajor;
    uint32_t flashSize;        // bytes; also the exact size of the image file
    uint8_t lastFullDBSegment; // the top segment is this + 1
    // The update may leave the database as it is (when the image's version matches
    // and the user does not enforce it). Units without it always get theirs rewritten.
    bool databaseOptional;
};

namespace FlashLayout {
// The layout of a hardware major, or null for a hardware this loader does not know.
const FlashGeometry* forHardware(int hardwareMajor);

constexpr uint8_t FirstDBSegment = 6;         // segments 0..5 hold the program
constexpr uint16_t FullSectorOffset = 0xC000; // any offset inside a 64 KB sector
// One offset inside each of the top segment's four small sectors, in erase order.
constexpr uint16_t TopSectorOffsets[4] = {0x4000, 0x9000, 0xB000, 0xE000};
} // namespace FlashLayout

} // namespace quorvel
