#include "ImageInfo.h"
#include "FirmwareImage.h"
#include "FlashLayout.h"
#include "Messages.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
constexpr uint32_t ChunkSize = 128;
constexpr double EstimateBaud = 115200.0;
constexpr double BitsPerByte = 10.0;  // 8-N-1: start, 8 data, stop
constexpr double PassPauseSecs = 0.1; // the pause before the port closes after each pass
// Bytes on the wire, both ways.
constexpr uint32_t SelectBytes = 2 + 1;         // "S" seg, reply
constexpr uint32_t ChunkOverheadBytes = 5 + 1 + 3; // header, its reply, "P" and the sum
constexpr uint32_t SegmentEraseBytes = SelectBytes + 3 + 2;
constexpr uint32_t SmallWrites = 4;             // opening word, three entries (closing word counted apart)

struct TRegionCount {
    uint32_t blocks = 0;
    uint32_t chunks = 0;   // not blank: these go on the wire
    uint64_t bytes = 0;
};

TRegionCount CountRegion(TFirmwareImage& image, uint32_t start, uint64_t limit)
{
    TRegionCount count;
    std::vector<uint8_t> block(TFirmwareImage::BlockSize);
    image.Seek(start);
    while (!image.AtEnd() && image.Position() < limit) {
        image.ReadExact(block.data(), TFirmwareImage::BlockSize);
        ++count.blocks;
        for (uint32_t at = 0; at < block.size(); at += ChunkSize) {
            auto first = block.begin() + at;
            if (!std::all_of(first, first + ChunkSize, [](uint8_t b) { return b == 0xFF; })) {
                ++count.chunks;
                count.bytes += ChunkSize;
            }
        }
    }
    return count;
}

double LineSeconds(uint64_t bytes) { return static_cast<double>(bytes) * BitsPerByte / EstimateBaud; }
} // namespace

int RunImageInfo(const std::string& path)
{
    TFirmwareImage image;
    if (!image.Open(path)) {
        std::fprintf(stderr, "Error: %s\n", Msg::FileOpenError);
        return 3;
    }
    uint8_t pair[2];
    int hardware = 0, dbMajor = 0, dbMinor = 0;
    try {
        image.Seek(TFirmwareImage::HardwareByteOffset);
        image.ReadExact(pair, 1);
        hardware = pair[0];
        image.Seek(TFirmwareImage::DatabaseVersionOffset);
        image.ReadExact(pair, 2);
        dbMinor = pair[0];
        dbMajor = pair[1];
    } catch (const TImageReadError&) {
        std::printf("Size:              %llu bytes\n", static_cast<unsigned long long>(image.Size()));
        std::fprintf(stderr, "Error: %s\n", Msg::CannotRead);
        return 3;
    }
    const TFlashLayout* layout = FlashLayout::ForHardware(hardware);
    const bool sizeRight = layout && image.Size() == layout->flashSize;
    std::printf("Hardware byte:     %d\n", hardware);
    std::printf("Database version:  %d.%02d\n", dbMajor, dbMinor);
    std::printf("Size:              %llu bytes, %s\n", static_cast<unsigned long long>(image.Size()),
                sizeRight ? "right for this hardware" : Msg::NotValidFile);
    if (!sizeRight)
        return 3;

    TRegionCount program, database;
    try {
        program = CountRegion(image, TFirmwareImage::ProgramStart, TFirmwareImage::ProgramLimit);
        database = CountRegion(image, TFirmwareImage::DatabaseStart, layout->flashSize - 1);
    } catch (const TImageReadError&) {
        std::fprintf(stderr, "Error: %s\n", Msg::CannotRead);
        return 3;
    }
    std::printf("Program region:    %llu non-blank bytes in %u chunks of %u\n",
                static_cast<unsigned long long>(program.bytes), program.chunks, ChunkSize);
    std::printf("Database region:   %llu non-blank bytes in %u chunks of %u\n",
                static_cast<unsigned long long>(database.bytes), database.chunks, ChunkSize);

    // The line time of every byte each way plus the pause after every pass.
    const uint32_t dbSegments = layout->lastFullDBSegment - FlashLayout::FirstDBSegment + 1u;
    const uint64_t fixedBytes = SmallWrites * SelectBytes + 3 * (ChunkOverheadBytes + 4) +
                                (SelectBytes + ChunkOverheadBytes + 2) + 6 * SegmentEraseBytes;
    const uint64_t programBytes = program.blocks * SelectBytes + program.chunks * ChunkOverheadBytes + program.bytes;
    const uint64_t dbBytes = dbSegments * SegmentEraseBytes + SelectBytes + 4 * 5 +
                             database.blocks * SelectBytes + database.chunks * ChunkOverheadBytes + database.bytes;
    const uint32_t fixedPasses = SmallWrites + 1 + 1; // and the closing word, the program erase
    const double withoutDb = LineSeconds(fixedBytes + programBytes) + (fixedPasses + program.blocks) * PassPauseSecs;
    const double withDb = withoutDb + LineSeconds(dbBytes) + (1 + database.blocks) * PassPauseSecs;
    std::printf("Update at 115200:  about %.0f s with the database", withDb);
    if (hardware == 3)
        std::printf(", %.0f s without it", withoutDb);
    std::printf(" (line time and pauses; the hand control's own erase and programming time come on top)\n");
    return 0;
}
