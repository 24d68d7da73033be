#include "inspect/ImageInfo.h"
#include "report/VersionText.h"
#include "report/ErrorLines.h"
#include "image/FirmwareImage.h"
#include "plan/FlashLayout.h"
#include "report/JsonResult.h"
#include "report/JsonWriter.h"
#include "plan/UpdatePlan.h"
#include "report/ProgressLine.h"
#include "messages/ErrorText.h"
#include "messages/Messages.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <span>
#include <vector>

using namespace quorvel;

namespace {
using ProgressLine::grouped;

constexpr uint32_t ChunkSize = 128;
constexpr double BitsPerByte = 10.0;  // 8-N-1: start, 8 data, stop
constexpr double PassPauseSecs = 0.1; // the pause before the port closes after each pass
// Bytes on the wire, both ways.
constexpr uint32_t SelectBytes = 2 + 1;            // "S" seg, reply
constexpr uint32_t ChunkOverheadBytes = 5 + 1 + 3; // header, its reply, the status and sum
constexpr uint32_t EraseBytes = 3 + 2;             // "E" offset, reply

// The sector erases of a pass: one per full segment, four in the top segment.
uint64_t erasesOf(const ErasePass& pass)
{
    return pass.fullSegments.size() + (pass.topSegment ? std::size(FlashLayout::TopSectorOffsets) : 0);
}

bool erased(const uint8_t* data, size_t length)
{
    return std::all_of(data, data + length, [](uint8_t b) { return b == 0xFF; });
}

// The blocks' chunks that are not blank: only those go on the wire. The plan made
// the blocks inside the image's bytes.
uint32_t countChunks(const FirmwareImage& image, const std::vector<Block>& blocks)
{
    uint32_t chunks = 0;
    for (const Block& b : blocks) {
        const std::span<const uint8_t> block = image.bytes().subspan(b.address, b.length);
        for (uint32_t at = 0; at < b.length; at += ChunkSize)
            chunks += !erased(block.data() + at, std::min(ChunkSize, b.length - at));
    }
    return chunks;
}

uint64_t smallWriteBytes(const SmallWrite& write)
{
    return SelectBytes + (erased(write.bytes.data(), write.bytes.size()) ? 0 : ChunkOverheadBytes + write.bytes.size());
}

uint64_t eraseBytesOf(const ErasePass& pass)
{
    const uint64_t selects = pass.fullSegments.size() + (pass.topSegment ? 1 : 0);
    return selects * SelectBytes + erasesOf(pass) * EraseBytes;
}

// The update the plan makes, database written, as line time and passes.
UpdateEstimate estimate(const UpdatePlan& plan, uint32_t programChunks, uint32_t databaseChunks)
{
    UpdateEstimate e;
    e.programChunks = programChunks;
    e.databaseChunks = databaseChunks;
    e.databaseErases = static_cast<uint32_t>(erasesOf(plan.databaseErase));
    // The opening word (a select only), the three entries, the program erase, the
    // blocks, the closing word; then the database's erase pass and its blocks.
    e.programPasses = static_cast<uint32_t>(plan.opening.size() + 1 + plan.programBlocks.size() + 1);
    e.databasePasses = static_cast<uint32_t>(1 + plan.databaseBlocks.size());
    uint64_t fixedBytes = smallWriteBytes(plan.closing) + eraseBytesOf(plan.programErase);
    for (const SmallWrite& write : plan.opening)
        fixedBytes += smallWriteBytes(write);
    const uint64_t programBytes =
        plan.programBlocks.size() * SelectBytes + programChunks * (ChunkOverheadBytes + ChunkSize);
    const uint64_t databaseBytes = eraseBytesOf(plan.databaseErase) + plan.databaseBlocks.size() * SelectBytes +
                                   databaseChunks * (ChunkOverheadBytes + ChunkSize);
    const double bytesPerSec = e.baud / BitsPerByte;
    e.secondsWithoutDatabase =
        static_cast<double>(fixedBytes + programBytes) / bytesPerSec + e.programPasses * PassPauseSecs;
    e.secondsWithDatabase =
        e.secondsWithoutDatabase + static_cast<double>(databaseBytes) / bytesPerSec + e.databasePasses * PassPauseSecs;
    return e;
}

struct Info {
    uint64_t size = 0;
    int hardware = -1, database = -1; // -1: not read
    const FlashGeometry* layout = nullptr;
    bool databaseOptional = false; // the hardware may keep its database
    bool estimated = false;
    UpdateEstimate estimate;
    std::optional<ErrorReport> refused; // why an update would not take the image
    std::string error, detail;          // its message and the line under it
};

int fail(Info& info, const std::string& path, const ErrorReport& refused)
{
    info.refused = refused;
    info.error = errorText(refused);
    info.detail = ErrorLines::imageDetail(refused, path);
    return 3;
}

int examine(const std::string& path, Info& info)
{
    FirmwareImage image;
    if (const ImageOpenResult opened = image.open(path); !opened)
        return fail(info, path, ErrorReport::imageNotOpened(opened));
    info.size = image.size();
    // A file that ends between the two still shows its hardware byte.
    if (image.bytes().size() > FirmwareImage::HardwareByteOffset)
        info.hardware = image.bytes()[FirmwareImage::HardwareByteOffset];
    const std::optional<ImageFacts> facts = image.facts();
    if (!facts)
        return fail(info, path, ErrorReport::imageUnreadable(info.size));
    info.database = facts->databaseVersion;
    // The update of a HC of the image's own hardware and database, the database written.
    const UpdatePlan plan = planUpdate(info.hardware, info.database, *facts, {true});
    info.layout = plan.layout;
    info.databaseOptional = !plan.databaseForced;
    if (!plan.runs())
        return fail(info, path, ErrorReport::imageRefused(plan.refusal));
    info.estimate = estimate(plan, countChunks(image, plan.programBlocks), countChunks(image, plan.databaseBlocks));
    info.estimated = true;
    return 0;
}

void printText(const Info& info)
{
    if (info.hardware >= 0) {
        std::printf("Hardware byte:     %d\n", info.hardware);
        if (info.database >= 0)
            std::printf("Database version:  %s\n", versionText(info.database).c_str());
    }
    if (!info.refused || info.refused->refusal.kind == RefusalKind::NotValidFile) {
        std::printf("Size:              %s bytes, ", grouped(static_cast<int64_t>(info.size)).c_str());
        if (!info.layout)
            std::printf("%s No hardware %d is known: 3 needs 1,048,576 bytes, 4 and 6 need 2,097,152.\n",
                        Msg::NotValidFile, info.hardware);
        else if (info.size != info.layout->flashSize)
            std::printf("%s Hardware %d needs %s bytes.\n", Msg::NotValidFile, info.hardware,
                        grouped(info.layout->flashSize).c_str());
        else
            std::printf("right for hardware %d\n", info.hardware);
    }
    if (!info.estimated)
        return;
    const UpdateEstimate& e = info.estimate;
    std::printf("Program region:    %s chunks of %u bytes not blank\n", grouped(e.programChunks).c_str(), ChunkSize);
    std::printf("Database region:   %s chunks of %u bytes not blank\n", grouped(e.databaseChunks).c_str(), ChunkSize);
    std::printf("Update at %d:  about %.0f s with the database", e.baud, e.secondsWithDatabase);
    if (info.databaseOptional) // the 2 MB units always get their database rewritten
        std::printf(", %.0f s without it", e.secondsWithoutDatabase);
    std::printf("\n  (every byte of the chunks not blank and of the commands, both ways, at %s bytes/s "
                "(10 bits a byte), and 100 ms after each of %u passes; the hand control's own erase "
                "and programming time and an adapter's latency come on top)\n",
                grouped(static_cast<int64_t>(e.baud / BitsPerByte)).c_str(), e.programPasses + e.databasePasses);
}

void printJson(const std::string& path, int status, const Info& info)
{
    JsonWriter json;
    beginJsonResult(json, "info", status, info.error, info.detail);
    JsonImageFacts facts{path};
    if (!info.refused || info.refused->kind != ErrorKind::ImageNotOpened)
        facts.size = static_cast<int64_t>(info.size);
    facts.hardware = info.hardware;
    facts.database = info.database;
    writeImageFacts(json, facts);
    json.string("verdict", info.refused ? "refused" : "ready");
    if (info.layout)
        json.number("size_needed", int64_t{info.layout->flashSize});
    if (info.estimated) {
        const UpdateEstimate& e = info.estimate;
        json.beginObject("estimate")
            .number("baud", int64_t{e.baud})
            .number("program_chunks", int64_t{e.programChunks})
            .number("database_chunks", int64_t{e.databaseChunks})
            .number("passes_without_database", int64_t{e.programPasses})
            .number("passes_with_database", int64_t{e.programPasses + e.databasePasses})
            .number("seconds_with_database", e.secondsWithDatabase, 1);
        if (info.databaseOptional)
            json.number("seconds_without_database", e.secondsWithoutDatabase, 1);
        json.endObject();
    }
    json.endObject();
    std::printf("%s\n", json.text().c_str());
}
} // namespace

int runImageInfo(const std::string& path, bool json)
{
    Info info;
    const int status = examine(path, info);
    if (json)
        printJson(path, status, info);
    else
        printText(info);
    if (!info.error.empty())
        ErrorLines::printError(info.error, info.detail);
    return status;
}
