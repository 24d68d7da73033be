/*
 * Reads, writes, thins and checks flash images held as byte vectors, in which the index is the
 * flash address and 0xFF means erased. thinImage blanks chunks in place, writtenChunks counts
 * those that still hold data, and flashHoldsImage compares an image with what the flash holds.
 */
#include "SparseImage.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace {
constexpr uint64_t ChunkSize = 128;
constexpr uint64_t ProgramStart = 0x8000;
constexpr uint64_t HardwareByte = 0x8001;
constexpr uint64_t DatabaseVersion = 0x7FFF0;
constexpr uint64_t ClosingWord = 0x4C;

bool blank(const uint8_t* first, uint64_t count)
{
    return std::all_of(first, first + count, [](uint8_t b) { return b == 0xFF; });
}
} // namespace

bool readImageFile(const std::string& path, std::vector<uint8_t>& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool writeImageFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// `keepOneIn` must not be 0, as it is a divisor; 1 keeps everything. A tail shorter than a chunk
// is left as it is.
void thinImage(std::vector<uint8_t>& image, unsigned keepOneIn)
{
    for (uint64_t chunk = ProgramStart; chunk + ChunkSize <= image.size(); chunk += ChunkSize) {
        const bool holdsHeader = (HardwareByte >= chunk && HardwareByte < chunk + ChunkSize) ||
                                 (DatabaseVersion >= chunk && DatabaseVersion < chunk + ChunkSize);
        // Chunks are numbered from address 0, so 0x8000 is chunk 256. With `keepOneIn` 8, chunks
        // 256 and 264 stay and 257 to 263 are blanked, unless one holds a header field.
        if (!holdsHeader && (chunk / ChunkSize) % keepOneIn != 0)
            std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(chunk), ChunkSize, 0xFF);
    }
}

uint64_t writtenChunks(const std::vector<uint8_t>& image, uint64_t start, uint64_t limit)
{
    uint64_t count = 0;
    // The last chunk may be short: 300 bytes from 0 are looked at as 128, 128 and 44.
    for (uint64_t chunk = start; chunk < limit && chunk < image.size(); chunk += ChunkSize)
        count += blank(image.data() + chunk, std::min(ChunkSize, image.size() - chunk)) ? 0 : 1;
    return count;
}

bool flashHoldsImage(const std::vector<uint8_t>& flash, const std::vector<uint8_t>& image, uint64_t start,
                     uint64_t limit)
{
    // The size tests keep the comparison below inside both vectors. Both bytes of the closing word
    // have to be 0; erased flash would read 0xFF.
    if (flash.size() < limit || image.size() < limit || flash[ClosingWord] != 0 || flash[ClosingWord + 1] != 0)
        return false;
    return std::equal(image.begin() + static_cast<std::ptrdiff_t>(start),
                      image.begin() + static_cast<std::ptrdiff_t>(limit),
                      flash.begin() + static_cast<std::ptrdiff_t>(start));
}
