#include "ImageInfo.h"
#include "ErrorLines.h"
#include "FirmwareImage.h"
#include "FlashLayout.h"
#include "JsonWriter.h"
#include "Messages.h"
#include "ProgressLine.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
using ProgressLine::Grouped;

constexpr uint32_t ChunkSize = 128;
constexpr double BitsPerByte = 10.0;  // 8-N-1: start, 8 data, stop
constexpr double PassPauseSecs = 0.1; // the pause before the port closes after each pass
// Bytes on the wire, both ways.
constexpr uint32_t SelectBytes = 2 + 1;            // "S" seg, reply
constexpr uint32_t ChunkOverheadBytes = 5 + 1 + 3; // header, its reply, the status and sum
constexpr uint32_t EraseBytes = 3 + 2;             // "E" offset, reply
constexpr uint32_t ProgramErases = 6;              // segments 0..5, one select and erase each
constexpr uint32_t SmallEntries = 3;               // the entries at 0x00, 0x08, 0x18 (4 bytes each)

struct TRegionCount {
    uint32_t blocks = 0;
    uint32_t chunks = 0; // not blank: these go on the wire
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
            if (!std::all_of(first, first + ChunkSize, [](uint8_t b) { return b == 0xFF; }))
                ++count.chunks;
        }
    }
    return count;
}

TUpdateEstimate Estimate(const TFlashLayout& layout, const TRegionCount& program, const TRegionCount& database)
{
    TUpdateEstimate e;
    e.programChunks = program.chunks;
    e.databaseChunks = database.chunks;
    const uint32_t fullSegments = layout.lastFullDBSegment - FlashLayout::FirstDBSegment + 1u;
    e.databaseErases = fullSegments + 4; // and the top segment's four small sectors
    // The opening word (a select only), the three entries, the program erase, the
    // blocks, the closing word; then the database's erase pass and its blocks.
    e.programPasses = 1 + SmallEntries + 1 + program.blocks + 1;
    e.databasePasses = 1 + database.blocks;
    const uint64_t fixedBytes = SelectBytes + SmallEntries * (SelectBytes + ChunkOverheadBytes + 4) +
                                ProgramErases * (SelectBytes + EraseBytes) + (SelectBytes + ChunkOverheadBytes + 2);
    const uint64_t programBytes = program.blocks * SelectBytes + program.chunks * (ChunkOverheadBytes + ChunkSize);
    const uint64_t databaseBytes = (fullSegments + 1) * SelectBytes + e.databaseErases * EraseBytes +
                                   database.blocks * SelectBytes + database.chunks * (ChunkOverheadBytes + ChunkSize);
    const double bytesPerSec = e.baud / BitsPerByte;
    e.secondsWithoutDatabase = static_cast<double>(fixedBytes + programBytes) / bytesPerSec + e.programPasses * PassPauseSecs;
    e.secondsWithDatabase = e.secondsWithoutDatabase + static_cast<double>(databaseBytes) / bytesPerSec +
                            e.databasePasses * PassPauseSecs;
    return e;
}

struct TInfo {
    uint64_t size = 0;
    int hardware = -1, database = -1; // -1: not read
    const TFlashLayout* layout = nullptr;
    bool estimated = false;
    TUpdateEstimate estimate;
    std::string error, detail;
};

int Fail(TInfo& info, const std::string& path, const char* message)
{
    info.error = message;
    info.detail = ErrorLines::ImageDetail(message, path);
    return 3;
}

int Examine(const std::string& path, TInfo& info)
{
    TFirmwareImage image;
    if (!image.Open(path))
        return Fail(info, path, Msg::FileOpenError);
    info.size = image.Size();
    uint8_t pair[2];
    try {
        image.Seek(TFirmwareImage::HardwareByteOffset);
        image.ReadExact(pair, 1);
        info.hardware = pair[0];
        image.Seek(TFirmwareImage::DatabaseVersionOffset);
        image.ReadExact(pair, 2);
        info.database = pair[1] << 8 | pair[0];
    } catch (const TImageReadError&) {
        return Fail(info, path, Msg::CannotRead);
    }
    info.layout = FlashLayout::ForHardware(info.hardware);
    if (!info.layout || info.size != info.layout->flashSize)
        return Fail(info, path, Msg::NotValidFile);
    try {
        const TRegionCount program = CountRegion(image, TFirmwareImage::ProgramStart, TFirmwareImage::ProgramLimit);
        const TRegionCount database = CountRegion(image, TFirmwareImage::DatabaseStart, info.layout->flashSize - 1);
        info.estimate = Estimate(*info.layout, program, database);
        info.estimated = true;
    } catch (const TImageReadError&) {
        return Fail(info, path, Msg::CannotRead);
    }
    return 0;
}

std::string Version(int word) { return std::to_string(word >> 8) + (word % 256 <= 9 ? ".0" : ".") + std::to_string(word % 256); }

void PrintText(const TInfo& info)
{
    if (info.hardware >= 0) {
        std::printf("Hardware byte:     %d\n", info.hardware);
        if (info.database >= 0)
            std::printf("Database version:  %s\n", Version(info.database).c_str());
    }
    if (info.error.empty() || info.error == Msg::NotValidFile) {
        std::printf("Size:              %s bytes, ", Grouped(static_cast<int64_t>(info.size)).c_str());
        if (!info.layout)
            std::printf("%s No hardware %d is known: 3 needs 1,048,576 bytes, 4 and 6 need 2,097,152.\n",
                        Msg::NotValidFile, info.hardware);
        else if (info.size != info.layout->flashSize)
            std::printf("%s Hardware %d needs %s bytes.\n", Msg::NotValidFile, info.hardware,
                        Grouped(info.layout->flashSize).c_str());
        else
            std::printf("right for hardware %d\n", info.hardware);
    }
    if (!info.estimated)
        return;
    const TUpdateEstimate& e = info.estimate;
    std::printf("Program region:    %s chunks of %u bytes not blank\n", Grouped(e.programChunks).c_str(), ChunkSize);
    std::printf("Database region:   %s chunks of %u bytes not blank\n", Grouped(e.databaseChunks).c_str(), ChunkSize);
    std::printf("Update at %d:  about %.0f s with the database", e.baud, e.secondsWithDatabase);
    if (info.hardware == 3) // the 2 MB units always get their database rewritten
        std::printf(", %.0f s without it", e.secondsWithoutDatabase);
    std::printf("\n  (every byte of the chunks not blank and of the commands, both ways, at %s bytes/s "
                "(10 bits a byte), and 100 ms after each of %u passes; the hand control's own erase "
                "and programming time and an adapter's latency come on top)\n",
                Grouped(static_cast<int64_t>(e.baud / BitsPerByte)).c_str(), e.programPasses + e.databasePasses);
}

void PrintJson(const std::string& path, int status, const TInfo& info)
{
    TJsonWriter json;
    json.BeginObject().String("command", "info").Bool("ok", status == 0).Number("exit", int64_t{status});
    json.String("image", path);
    info.error.empty() ? json.Null("error") : json.String("error", info.error);
    info.detail.empty() ? json.Null("detail") : json.String("detail", info.detail);
    if (info.error != Msg::FileOpenError)
        json.Number("size", static_cast<int64_t>(info.size));
    if (info.hardware >= 0)
        json.Number("hardware", int64_t{info.hardware});
    if (info.database >= 0)
        json.String("database", Version(info.database));
    if (info.layout)
        json.Number("size_needed", int64_t{info.layout->flashSize});
    if (info.estimated) {
        const TUpdateEstimate& e = info.estimate;
        json.BeginObject("estimate")
            .Number("baud", int64_t{e.baud})
            .Number("program_chunks", int64_t{e.programChunks})
            .Number("database_chunks", int64_t{e.databaseChunks})
            .Number("passes_without_database", int64_t{e.programPasses})
            .Number("passes_with_database", int64_t{e.programPasses + e.databasePasses})
            .Number("seconds_with_database", e.secondsWithDatabase, 1);
        if (info.hardware == 3)
            json.Number("seconds_without_database", e.secondsWithoutDatabase, 1);
        json.EndObject();
    }
    json.EndObject();
    std::printf("%s\n", json.Text().c_str());
}
} // namespace

int RunImageInfo(const std::string& path, bool json)
{
    TInfo info;
    const int status = Examine(path, info);
    if (json)
        PrintJson(path, status, info);
    else
        PrintText(info);
    if (!info.error.empty())
        ErrorLines::PrintError(info.error, info.detail);
    return status;
}
