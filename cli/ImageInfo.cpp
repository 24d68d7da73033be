/*
 * Examines an image file without a hand control and prints what it holds and how long an update of
 * it would take. Examine reads the version bytes, has PlanUpdate make the plan for a matching
 * unit, and counts the chunks that are not blank; Estimate turns these into bytes on the line,
 * passes and seconds. All findings, including a failure, gather in one TInfo, which PrintText or
 * PrintJson then reports as far as it was filled.
 */
#include "ImageInfo.h"
#include "ErrorLines.h"
#include "FirmwareImage.h"
#include "FlashLayout.h"
#include "JsonWriter.h"
#include "Messages.h"
#include "UpdatePlan.h"
#include "ProgressLine.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
using ProgressLine::Grouped;

// Both the unit in which blank data is skipped and the data size the estimate charges for each
// chunk sent.
constexpr uint32_t ChunkSize = 128;
constexpr double BitsPerByte = 10.0;  // 8-N-1: start, 8 data, stop
constexpr double PassPauseSecs = 0.1; // the pause before the port closes after each pass
// Bytes on the wire, both ways.
constexpr uint32_t SelectBytes = 2 + 1;            // "S" seg, reply
constexpr uint32_t ChunkOverheadBytes = 5 + 1 + 3; // header, its reply, the status and sum
constexpr uint32_t EraseBytes = 3 + 2;             // "E" offset, reply

// The sector erases of a pass: one per full segment, four in the top segment.
uint64_t ErasesOf(const TErasePass& pass)
{
    // The top segment is cleared sector by sector, one erase for each entry of TopSectorOffsets.
    return pass.fullSegments.size() + (pass.topSegment ? std::size(FlashLayout::TopSectorOffsets) : 0);
}

// Erased flash reads as 0xFF, so such data needs no programming. An empty range also counts as
// erased.
bool Erased(const uint8_t* data, size_t length)
{
    return std::all_of(data, data + length, [](uint8_t b) { return b == 0xFF; });
}

// The blocks' chunks that are not blank: only those go on the wire.
uint32_t CountChunks(TFirmwareImage& image, const std::vector<TBlock>& blocks)
{
    uint32_t chunks = 0;
    std::vector<uint8_t> block;
    for (const TBlock& b : blocks) {
        // One buffer serves all blocks, resized to each. A block that runs past the end of the
        // image makes ReadExact throw; the exception is left for Examine to catch.
        block.resize(b.length);
        image.Seek(b.address);
        image.ReadExact(block.data(), b.length);
        // The last chunk of a block may be short: 300 bytes are tested as 128, 128 and 44. Each
        // chunk that is not blank adds one.
        for (uint32_t at = 0; at < b.length; at += ChunkSize)
            chunks += !Erased(block.data() + at, std::min(ChunkSize, b.length - at));
    }
    return chunks;
}

// Two bytes that are not blank cost 3 + 9 + 2 = 14 bytes on the line; if all are 0xFF, only the 3
// of the select remain.
uint64_t SmallWriteBytes(const TSmallWrite& write)
{
    return SelectBytes + (Erased(write.bytes.data(), write.bytes.size()) ? 0 : ChunkOverheadBytes + write.bytes.size());
}

uint64_t EraseBytesOf(const TErasePass& pass)
{
    // Each segment is selected once, however many erases it takes. One full segment and the top
    // one with its four sectors make 2 selects and 5 erases: 2 * 3 + 5 * 5 = 31 bytes.
    const uint64_t selects = pass.fullSegments.size() + (pass.topSegment ? 1 : 0);
    return selects * SelectBytes + ErasesOf(pass) * EraseBytes;
}

// The update the plan makes, database written, as line time and passes.
TUpdateEstimate Estimate(const TUpdatePlan& plan, uint32_t programChunks, uint32_t databaseChunks)
{
    // The baud is not set here: the estimate uses the value a new TUpdateEstimate starts with.
    TUpdateEstimate e;
    e.programChunks = programChunks;
    e.databaseChunks = databaseChunks;
    e.databaseErases = static_cast<uint32_t>(ErasesOf(plan.databaseErase));
    // The opening word (a select only), the three entries, the program erase, the
    // blocks, the closing word; then the database's erase pass and its blocks.
    e.programPasses = static_cast<uint32_t>(plan.opening.size() + 1 + plan.programBlocks.size() + 1);
    e.databasePasses = static_cast<uint32_t>(1 + plan.databaseBlocks.size());
    uint64_t fixedBytes = SmallWriteBytes(plan.closing) + EraseBytesOf(plan.programErase);
    for (const TSmallWrite& write : plan.opening)
        fixedBytes += SmallWriteBytes(write);
    // A select for each block and 9 + 128 = 137 bytes for each chunk: 2 blocks with 100 chunks
    // come to 6 + 13,700 = 13,706 bytes.
    const uint64_t programBytes = plan.programBlocks.size() * SelectBytes + programChunks * (ChunkOverheadBytes + ChunkSize);
    const uint64_t databaseBytes = EraseBytesOf(plan.databaseErase) + plan.databaseBlocks.size() * SelectBytes +
                                   databaseChunks * (ChunkOverheadBytes + ChunkSize);
    const double bytesPerSec = e.baud / BitsPerByte;
    e.secondsWithoutDatabase = static_cast<double>(fixedBytes + programBytes) / bytesPerSec + e.programPasses * PassPauseSecs;
    // The database part is added on top of the program's time, so this figure can't be the smaller
    // of the two.
    e.secondsWithDatabase = e.secondsWithoutDatabase + static_cast<double>(databaseBytes) / bytesPerSec +
                            e.databasePasses * PassPauseSecs;
    return e;
}

// Starts out as "nothing known" and is filled step by step, so after a failure the fields show how
// far the examination came.
struct TInfo {
    uint64_t size = 0;
    int hardware = -1, database = -1; // -1: not read
    const TFlashLayout* layout = nullptr;
    bool databaseOptional = false; // the hardware may keep its database
    bool estimated = false;
    TUpdateEstimate estimate;
    std::string error, detail;
};

// Records the failure and returns the exit status, so that a caller can leave with one statement.
// The message is also compared later, to decide what the reports show.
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
        // Stored before the next read, so an image that ends before its database version still has
        // its hardware reported.
        info.hardware = pair[0];
        image.Seek(TFirmwareImage::DatabaseVersionOffset);
        image.ReadExact(pair, 2);
        // Low byte first: the bytes 07 02 make 0x0207, version 2.07.
        info.database = pair[1] << 8 | pair[0];
    } catch (const TImageReadError&) {
        return Fail(info, path, Msg::CannotRead);
    }
    // The update of a HC of the image's own hardware and database, the database written.
    const TImageFacts facts{info.size, info.hardware, info.database};
    const TUpdatePlan plan = PlanUpdate(info.hardware, info.database, facts, {true});
    // Taken from the plan before the test for a refusal, because the report on a refused image
    // still names the size its hardware needs.
    info.layout = plan.layout;
    info.databaseOptional = !plan.databaseForced;
    if (!plan.Runs())
        return Fail(info, path, Msg::NotValidFile);
    try {
        // The two counts share one image and may run in either order; that does no harm, as
        // CountChunks seeks before every read.
        info.estimate =
            Estimate(plan, CountChunks(image, plan.programBlocks), CountChunks(image, plan.databaseBlocks));
        // Set only after both counts succeeded, so the reports never print a half-made estimate.
        info.estimated = true;
    } catch (const TImageReadError&) {
        return Fail(info, path, Msg::CannotRead);
    }
    return 0;
}

// A minor number up to 9 gets a leading zero: 0x0207 gives "2.07", 0x020A gives "2.10".
std::string Version(int word) { return std::to_string(word >> 8) + (word % 256 <= 9 ? ".0" : ".") + std::to_string(word % 256); }

// A file that did not open prints nothing here, since neither its hardware nor its size is known;
// RunImageInfo reports the error.
void PrintText(const TInfo& info)
{
    if (info.hardware >= 0) {
        std::printf("Hardware byte:     %d\n", info.hardware);
        if (info.database >= 0)
            std::printf("Database version:  %s\n", Version(info.database).c_str());
    }
    if (info.error.empty() || info.error == Msg::NotValidFile) {
        std::printf("Size:              %s bytes, ", Grouped(static_cast<int64_t>(info.size)).c_str());
        // The unknown hardware comes first, because the branches after it read the layout.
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
    if (info.databaseOptional) // the 2 MB units always get their database rewritten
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
    // Any other outcome means the file was opened and its size taken; without this test an
    // unopened file would be reported with size 0.
    if (info.error != Msg::FileOpenError)
        json.Number("size", static_cast<int64_t>(info.size));
    if (info.hardware >= 0)
        json.Number("hardware", int64_t{info.hardware});
    // -1 stands for a value that was not read, and its key is then left out.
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
        // Given only when the plan does not force the database, as in the text report.
        if (info.databaseOptional)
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
    // The error goes to standard error in both modes, so standard output holds just the report, or
    // with json just the one object.
    if (!info.error.empty())
        ErrorLines::PrintError(info.error, info.detail);
    return status;
}
