#include "plan/UpdatePlan.h"
#include "image/FirmwareImage.h"

#include <algorithm>

namespace quorvel {

namespace {
// The word at 0x4C of segment 0: erased while the update runs, programmed last.
constexpr uint16_t UpdateWordOffset = 0x004C;
constexpr uint8_t ProgramSegments = 6; // segments 0..5 hold the program

std::vector<Block> blocks(uint32_t start, uint64_t limit, uint64_t imageSize)
{
    std::vector<Block> blocks;
    for (uint64_t at = start; at < limit && at < imageSize; at += FirmwareImage::BlockSize)
        blocks.push_back({static_cast<uint32_t>(at), FirmwareImage::BlockSize});
    return blocks;
}

// The block lies inside the bytes an image of this size holds when it is read
// (FirmwareImage::bytes()): the updater writes it from them and never reads the
// file again, so a block past them is refused here rather than met mid-update.
bool insideImage(const Block& block, const ImageFacts& image)
{
    const uint64_t held = std::min<uint64_t>(image.size, FirmwareImage::MaxLoadedSize);
    return block.address <= held && block.length <= held - block.address;
}

bool insideImage(const std::vector<Block>& blocks, const ImageFacts& image)
{
    return std::all_of(blocks.begin(), blocks.end(), [&](const Block& b) { return insideImage(b, image); });
}

// Refused as an image of the wrong size (its message names the size), and nothing
// of the plan is kept: a refused plan writes nothing.
void refuseOutsideBlocks(UpdatePlan& plan, int hcHardwareMajor)
{
    if (insideImage(plan.programBlocks, plan.image) && insideImage(plan.databaseBlocks, plan.image))
        return;
    plan.refusal = {RefusalKind::NotValidFile, plan.image.hardware, hcHardwareMajor, plan.image.size};
    plan.opening.clear();
    plan.programErase = {};
    plan.programBlocks.clear();
    plan.databaseErase = {};
    plan.databaseBlocks.clear();
    plan.closing = {};
}
} // namespace

PlanRefusal imageRefusal(const ImageFacts& image)
{
    // The image is planned against its own hardware and version, so WrongHardware cannot come
    // back, only NotValidFile or None.
    return planUpdate(image.hardware, image.databaseVersion, image, {}).refusal;
}

UpdatePlan planUpdate(int hcHardwareMajor, int hcDatabaseVersion, const ImageFacts& image, const UpdateOptions& options)
{
    UpdatePlan plan;
    plan.image = image;
    plan.layout = FlashLayout::forHardware(hcHardwareMajor);
    // Only a hardware whose table says so may keep its database, and only when no
    // earlier update may have left it half written.
    const bool optional = plan.layout && plan.layout->databaseOptional;
    using R = DatabaseReason;
    if (options.earlierUpdate == EarlierUpdate::Unfinished)
        plan.databaseReason = R::EarlierUnfinished;
    else if (options.earlierUpdate == EarlierUpdate::Unknown)
        plan.databaseReason = R::NotRecorded;
    else if (!optional)
        plan.databaseReason = R::Hardware;
    else if (options.enforceDatabase)
        plan.databaseReason = R::Enforced;
    else if (image.databaseVersion != hcDatabaseVersion)
        plan.databaseReason = R::VersionDiffers;
    plan.databaseWritten = plan.databaseReason != R::Kept;
    plan.databaseForced = plan.layout && (!optional || plan.databaseReason == R::EarlierUnfinished ||
                                          plan.databaseReason == R::NotRecorded);
    if (plan.layout) {
        const uint32_t end = plan.databaseWritten ? plan.layout->flashSize : FirmwareImage::DatabaseStart;
        plan.totalBytes = static_cast<int32_t>(end - FirmwareImage::ProgramStart);
    }

    if (image.hardware != hcHardwareMajor)
        plan.refusal = {RefusalKind::WrongHardware, image.hardware, hcHardwareMajor, image.size};
    else if (!plan.layout || image.size != plan.layout->flashSize)
        plan.refusal = {RefusalKind::NotValidFile, image.hardware, hcHardwareMajor, image.size};
    if (!plan.runs())
        return plan;

    // Segment 0: the opening word (erased, so nothing but the select goes out) and the
    // three boot entries. Nothing of the old firmware is touched yet.
    plan.opening = {
        {UpdateWordOffset, {0xFF, 0xFF}},
        {0x0000, {0x00, 0xEF, 0x50, 0xF0}},
        {0x0008, {0x08, 0xEF, 0x40, 0xF0}},
        {0x0018, {0x00, 0xEF, 0x48, 0xF0}},
    };
    for (uint8_t segment = 0; segment < ProgramSegments; ++segment)
        plan.programErase.fullSegments.push_back(segment);
    plan.programBlocks = blocks(FirmwareImage::ProgramStart, FirmwareImage::ProgramLimit, image.size);
    if (plan.databaseWritten) {
        for (uint8_t segment = FlashLayout::FirstDBSegment; segment <= plan.layout->lastFullDBSegment; ++segment)
            plan.databaseErase.fullSegments.push_back(segment);
        plan.databaseErase.topSegment = true;
        plan.databaseErase.topSegmentNumber = static_cast<uint8_t>(plan.layout->lastFullDBSegment + 1);
        plan.databaseBlocks = blocks(FirmwareImage::DatabaseStart, plan.layout->flashSize - 1, image.size);
    }
    plan.closing = {UpdateWordOffset, {0x00, 0x00}};
    refuseOutsideBlocks(plan, hcHardwareMajor);
    return plan;
}

} // namespace quorvel
