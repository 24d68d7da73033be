// Synthetic firmware images: files laid out like a real image (flash address X at
// file offset X; hardware byte at 0x8001; database version, minor then major, at
// 0x7FFF0) but filled with patterns of our own.
//
// Patterned bytes come from a hash of the seed and the address, so every block
// differs from every other and a block written to the wrong place is caught. The
// first byte of every 128-byte chunk of a pattern is never 0xFF, so a patterned chunk
// is never blank by accident. The first 32 KB carry a pattern of their own: the loader
// must never send them, and if it did they would not match the HC's boot code.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class ImageFill {
    Pattern, // every byte patterned
    Blank,   // all 0xFF
    Half,    // every other 32 KB block blank (the first of the region patterned), and
             // one 128-byte chunk in eight blank inside the patterned blocks
};

struct ImageSpec {
    int hardware = 3;                        // the byte at 0x8001
    uint8_t databaseMajor = 2;               // at 0x7FFF1
    uint8_t databaseMinor = 7;               // at 0x7FFF0
    uint64_t size = 0;                       // 0: the flash size for `hardware` (1 MB for 3, else 2 MB)
    ImageFill program = ImageFill::Pattern;  // 0x8000 .. 0x5FFFF
    ImageFill database = ImageFill::Pattern; // 0x60000 .. end
    uint64_t seed = 1;
};

namespace SyntheticImage {
constexpr uint64_t HardwareByte = 0x8001;
constexpr uint64_t DatabaseVersion = 0x7FFF0;
constexpr uint64_t ProgramStart = 0x8000;
constexpr uint64_t DatabaseStart = 0x60000;
// Ends right after the database version: every header field is there, nothing more.
constexpr uint64_t HeaderOnlySize = DatabaseVersion + 2;

uint64_t fileSize(const ImageSpec& wanted);
// The bytes of [offset, offset + count) of the image.
void fill(const ImageSpec& wanted, uint64_t offset, uint8_t* out, size_t count);
} // namespace SyntheticImage

std::vector<uint8_t> makeSyntheticImage(const ImageSpec& wanted);
// Streams the image to `path`, 32 KB at a time.
bool writeSyntheticImage(const std::string& path, const ImageSpec& wanted, std::string* error);
