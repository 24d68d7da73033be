#include "ImageInfo.h"
#include "FirmwareImage.h"
#include "Messages.h"
#include "UpdatePlan.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
constexpr uint32_t ChunkSize = 128;
constexpr double EstimateBaud = 115200.0;
constexpr double BitsPerByte = 10.0;  // 8-N-1: start, 8 data, stop
constexpr double PassPauseSecs = 0.1; // the pause before the port closes after each pass
// Bytes on the wire, both ways.
constexpr uint32_t SelectBytes = 2 + 1;            // "S" seg, reply
constexpr uint32_t ChunkOverheadBytes = 5 + 1 + 3; // header, its reply, "P" and the sum
constexpr uint32_t SectorEraseBytes = 3 + 2;       // "E" offset, reply
constexpr uint32_t TopSectors = 4;

bool Erased(const uint8_t* data, size_t length)
{
    return std::all_of(data, data + length, [](uint8_t b) { return b == 0xFF; });
}

// What a list of blocks puts on the wire: the non-blank chunks and every byte.
struct TRegionCount {
    uint32_t chunks = 0;    // not blank: these go on the wire
    uint64_t bytes = 0;     // the chunks' data
    uint64_t lineBytes = 0; // everything, both ways
    uint32_t passes = 0;
};

TRegionCount CountBlocks(TFirmwareImage& image, const std::vector<TBlock>& blocks)
{
    TRegionCount count;
    std::vector<uint8_t> block;
    for (const TBlock& b : blocks) {
        block.resize(b.length);
        image.Seek(b.address);
        image.ReadExact(block.data(), b.length);
        ++count.passes;
        count.lineBytes += SelectBytes;
        for (uint32_t at = 0; at < b.length; at += ChunkSize) {
            const uint32_t length = std::min(ChunkSize, b.length - at);
            if (!Erased(block.data() + at, length)) {
                ++count.chunks;
                count.bytes += length;
                count.lineBytes += ChunkOverheadBytes + length;
            }
        }
    }
    return count;
}

uint64_t SmallWriteBytes(const TSmallWrite& write)
{
    const bool erased = Erased(write.bytes.data(), write.bytes.size());
    return SelectBytes + (erased ? 0 : ChunkOverheadBytes + write.bytes.size());
}

uint64_t EraseBytes(const TErasePass& pass)
{
    return pass.fullSegments.size() * (SelectBytes + SectorEraseBytes) +
           (pass.topSegment ? SelectBytes + TopSectors * SectorEraseBytes : 0);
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
    TImageFacts facts;
    try {
        facts = ReadImageFacts(image);
    } catch (const TImageReadError&) {
        std::printf("Size:              %llu bytes\n", static_cast<unsigned long long>(image.Size()));
        std::fprintf(stderr, "Error: %s\n", Msg::CannotRead);
        return 3;
    }
    // The plans for a HC of the image's own hardware: with the database, and (where
    // the hardware may keep it) without it.
    const TUpdatePlan withDb = PlanUpdate(facts.hardware, facts.databaseVersion, facts, {true});
    const TUpdatePlan withoutDb = PlanUpdate(facts.hardware, facts.databaseVersion, facts, {false});
    std::printf("Hardware byte:     %d\n", facts.hardware);
    std::printf("Database version:  %d.%02d\n", facts.databaseVersion >> 8, facts.databaseVersion & 0xFF);
    std::printf("Size:              %llu bytes, %s\n", static_cast<unsigned long long>(facts.size),
                withDb.Runs() ? "right for this hardware" : Msg::NotValidFile);
    if (!withDb.Runs())
        return 3;

    TRegionCount program, database;
    try {
        program = CountBlocks(image, withDb.programBlocks);
        database = CountBlocks(image, withDb.databaseBlocks);
    } catch (const TImageReadError&) {
        std::fprintf(stderr, "Error: %s\n", Msg::CannotRead);
        return 3;
    }
    std::printf("Program region:    %llu non-blank bytes in %u chunks of %u\n",
                static_cast<unsigned long long>(program.bytes), program.chunks, ChunkSize);
    std::printf("Database region:   %llu non-blank bytes in %u chunks of %u\n",
                static_cast<unsigned long long>(database.bytes), database.chunks, ChunkSize);

    // The line time of every byte each way plus the pause after every pass: the small
    // writes, the program erase and blocks, then the database erase and blocks.
    uint64_t fixedBytes = SmallWriteBytes(withDb.closing) + EraseBytes(withDb.programErase);
    for (const TSmallWrite& write : withDb.opening)
        fixedBytes += SmallWriteBytes(write);
    const uint32_t fixedPasses = static_cast<uint32_t>(withDb.opening.size()) + 1 + 1; // the closing word, the erase
    const double withoutDbSecs =
        LineSeconds(fixedBytes + program.lineBytes) + (fixedPasses + program.passes) * PassPauseSecs;
    const double withDbSecs = withoutDbSecs + LineSeconds(EraseBytes(withDb.databaseErase) + database.lineBytes) +
                              (1 + database.passes) * PassPauseSecs;
    std::printf("Update at 115200:  about %.0f s with the database", withDbSecs);
    if (!withoutDb.databaseWritten)
        std::printf(", %.0f s without it", withoutDbSecs);
    std::printf(" (line time and pauses; the hand control's own erase and programming time come on top)\n");
    return 0;
}
