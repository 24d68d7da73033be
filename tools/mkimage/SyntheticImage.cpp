/*
 * Computes a synthetic image byte by byte from its address and the ImageSpec. imageByte settles
 * what stands at one address, fill repeats that over a range, and the two makers either collect
 * the whole image in memory or stream it to a file. No state passes from one byte to the next, so
 * both give the same contents however the range is cut up.
 */
#include "SyntheticImage.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

constexpr uint64_t BlockSize = 0x8000;
constexpr uint64_t ChunkSize = 128;

// The SplitMix64 step: neighbouring inputs give unrelated outputs. It counts on unsigned
// arithmetic wrapping around.
uint64_t mix(uint64_t value)
{
    value += 0x9E3779B97F4A7C15ull;
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ull;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBull;
    return value ^ (value >> 31);
}

// One patterned byte. `salt` keeps the boot block's pattern apart from the rest.
uint8_t patternByte(uint64_t seed, uint64_t salt, uint64_t address)
{
    // Eight neighbouring addresses share one hashed word, and the low three bits of the address
    // pick the byte: 0x8003 takes bits 24 to 31.
    const uint64_t word = mix(seed * 0x100000001B3ull ^ salt ^ mix(address >> 3));
    const auto byte = static_cast<uint8_t>(word >> ((address & 7) * 8));
    // The first byte of a chunk is never 0xFF, so no patterned chunk is blank.
    return (address % ChunkSize == 0 && byte == 0xFF) ? 0x00 : byte;
}

bool blankUnderHalf(uint64_t address, uint64_t regionStart)
{
    // Blocks count from the start of the region, so block 0 is patterned in both regions. In the
    // program region 0x8280 lies in block 0, chunk 5, and is blank; 0x10000 starts block 1, which
    // is blank throughout.
    const uint64_t block = (address - regionStart) / BlockSize;
    const uint64_t chunk = (address % BlockSize) / ChunkSize;
    return block % 2 == 1 || chunk % 8 == 5;
}

uint8_t imageByte(const ImageSpec& wanted, uint64_t address)
{
    // The header bytes come before the fills because they lie inside the two regions: they must
    // stand even when the region is blank.
    if (address == SyntheticImage::HardwareByte)
        return static_cast<uint8_t>(wanted.hardware);
    if (address == SyntheticImage::DatabaseVersion)
        return wanted.databaseMinor;
    if (address == SyntheticImage::DatabaseVersion + 1)
        return wanted.databaseMajor;
    if (address < SyntheticImage::ProgramStart)
        return patternByte(wanted.seed, 0xB007, address);

    const bool program = address < SyntheticImage::DatabaseStart;
    const ImageFill fill = program ? wanted.program : wanted.database;
    const uint64_t regionStart = program ? SyntheticImage::ProgramStart : SyntheticImage::DatabaseStart;
    if (fill == ImageFill::Blank || (fill == ImageFill::Half && blankUnderHalf(address, regionStart)))
        return 0xFF;
    return patternByte(wanted.seed, program ? 0x9606 : 0xDB, address);
}

} // namespace

uint64_t SyntheticImage::fileSize(const ImageSpec& wanted)
{
    if (wanted.size != 0)
        return wanted.size;
    return wanted.hardware == 3 ? 0x100000 : 0x200000;
}

void SyntheticImage::fill(const ImageSpec& wanted, uint64_t offset, uint8_t* out, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        out[i] = imageByte(wanted, offset + i);
}

std::vector<uint8_t> makeSyntheticImage(const ImageSpec& wanted)
{
    // A size given by --size can exceed what a 32-bit process can hold.
    const uint64_t size = SyntheticImage::fileSize(wanted);
    if (size > std::vector<uint8_t>().max_size())
        throw std::length_error("a synthetic image of " + std::to_string(size) + " bytes does not fit in memory");
    std::vector<uint8_t> image(static_cast<size_t>(size));
    SyntheticImage::fill(wanted, 0, image.data(), image.size());
    return image;
}

bool writeSyntheticImage(const std::string& path, const ImageSpec& wanted, std::string* error)
{
    auto fail = [&](std::FILE* file) {
        // The message is built before fclose, which may change errno.
        if (error)
            *error = "cannot write " + path + ": " + std::strerror(errno);
        if (file)
            std::fclose(file);
        return false;
    };
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return fail(nullptr);
    const uint64_t size = SyntheticImage::fileSize(wanted);
    uint8_t block[BlockSize];
    for (uint64_t offset = 0; offset < size; offset += BlockSize) {
        // The last block may be short: a size of 0x7FFF2 makes fifteen full blocks and one of
        // 0x7FF2 bytes.
        const auto count = static_cast<size_t>(std::min<uint64_t>(BlockSize, size - offset));
        SyntheticImage::fill(wanted, offset, block, count);
        if (std::fwrite(block, 1, count, file) != count)
            return fail(file);
    }
    // Buffered bytes may reach the disk only now, so a full disk can show up here. The stream is
    // gone even on failure, hence no file for fail to close.
    if (std::fclose(file) != 0)
        return fail(nullptr);
    return true;
}
