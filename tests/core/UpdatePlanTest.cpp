// What an update would do, from the HC's identity, the image's facts and the options:
// no port, no file.
#include "image/FirmwareImage.h"
#include "messages/ErrorText.h"
#include "messages/Messages.h"
#include "plan/UpdatePlan.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// The blocks cover [from, to) in 32 KB steps, each in the segment its address names.
void expectBlocksCover(const std::vector<Block>& blocks, uint32_t from, uint32_t to, const char* name)
{
    // The cursor holds the address where the next block must start, so a gap, an overlap or a
    // block out of order shows up as a mismatch at that block.
    uint32_t at = from;
    for (const Block& b : blocks) {
        EXPECT_EQ(b.address, at) << name;
        EXPECT_EQ(b.length, FirmwareImage::BlockSize) << name;
        // Segments are 64 KB, so two blocks share one: 0x10000 and 0x18000 both belong to segment
        // 1.
        EXPECT_EQ(b.segment(), at >> 16) << name;
        at += b.length;
    }
    // Catches a list that stops early or runs past the end; an empty list fails here too, since
    // the cursor never left the start.
    EXPECT_EQ(at, to) << name;
}

// Each row plans an update with an image that fits the hardware, so the rows differ only in what
// happens to the database. The program part is expected to be the same in all of them.
TEST(UpdatePlan, WhatGoesAndTheTotalFollowTheHardwareAndTheDatabaseVersions)
{
    using E = EarlierUpdate;
    using R = DatabaseReason;
    const struct {
        const char* name;
        int hcMajor;
        // Any difference counts, not just a newer image: 0x0106 over 0x0207 is written as well.
        int hcDatabase, imageDatabase;
        bool enforce;
        E earlier;
        // Written and forced are separate: a differing version or the enforce option writes the
        // database without forcing it, while the hardware, an unfinished update or a missing
        // record forces it.
        bool written, forced;
        // One reason is reported when several apply: an unfinished update wins over both the
        // enforce option and the hardware.
        R reason;
        // The total leaves out the first 0x8000 bytes. Program only is 0x60000 - 0x8000 = 0x58000;
        // with the database it is the flash size less 0x8000, so 0x100000 gives 0xF8000 and
        // 0x200000 gives 0x1F8000.
        int32_t total;
        int lastFullDbSegment; // the top one is the next
    } cases[] = {
        {"hw3 same database", 3, 0x0207, 0x0207, false, E::None, false, false, R::Kept, 0x58000, 0},
        {"hw3 newer database", 3, 0x0207, 0x0208, false, E::None, true, false, R::VersionDiffers, 0xF8000, 14},
        {"hw3 older database", 3, 0x0207, 0x0106, false, E::None, true, false, R::VersionDiffers, 0xF8000, 14},
        {"hw3 enforced", 3, 0x0207, 0x0207, true, E::None, true, false, R::Enforced, 0xF8000, 14},
        {"hw4 same database", 4, 0x0207, 0x0207, false, E::None, true, true, R::Hardware, 0x1F8000, 30},
        {"hw6 same database", 6, 0x0207, 0x0207, false, E::None, true, true, R::Hardware, 0x1F8000, 30},
        // The stamp of a database written in part already matches: the record decides.
        {"hw3 after an unfinished update", 3, 0x0207, 0x0207, false, E::Unfinished, true, true, R::EarlierUnfinished,
         0xF8000, 14},
        {"hw3 enforced after an unfinished update", 3, 0x0207, 0x0207, true, E::Unfinished, true, true,
         R::EarlierUnfinished, 0xF8000, 14},
        {"hw3 without a record", 3, 0x0207, 0x0207, false, E::Unknown, true, true, R::NotRecorded, 0xF8000, 14},
        {"hw4 after an unfinished update", 4, 0x0207, 0x0207, false, E::Unfinished, true, true, R::EarlierUnfinished,
         0x1F8000, 30},
    };
    for (const auto& c : cases) {
        // The image is given exactly the flash size of the HC's hardware, so that its size can't
        // cause a refusal.
        const uint32_t flash = FlashLayout::forHardware(c.hcMajor)->flashSize;
        const UpdatePlan plan =
            planUpdate(c.hcMajor, c.hcDatabase, {flash, c.hcMajor, c.imageDatabase}, {c.enforce, c.earlier});
        // A refusal ends the whole test here, as the plan's contents would mean nothing; the
        // message shows why it was refused.
        ASSERT_TRUE(plan.runs()) << c.name << ": " << refusalText(plan.refusal);
        EXPECT_EQ(plan.databaseWritten, c.written) << c.name;
        EXPECT_EQ(plan.databaseForced, c.forced) << c.name;
        EXPECT_EQ(plan.databaseReason, c.reason) << c.name;
        EXPECT_EQ(plan.totalBytes, c.total) << c.name;

        // The program fills segments 0 to 5, up to 0x60000, and is erased whether or not the
        // database is kept.
        EXPECT_EQ(plan.programErase.fullSegments, (std::vector<uint8_t>{0, 1, 2, 3, 4, 5})) << c.name;
        EXPECT_FALSE(plan.programErase.topSegment) << c.name;
        expectBlocksCover(plan.programBlocks, 0x8000, 0x60000, c.name);
        if (c.written) {
            // With 1 MB of flash this gives 6 to 14, leaving 15 as the top segment; with 2 MB it
            // gives 6 to 30, leaving 31.
            std::vector<uint8_t> full;
            for (int s = 6; s <= c.lastFullDbSegment; ++s)
                full.push_back(static_cast<uint8_t>(s));
            EXPECT_EQ(plan.databaseErase.fullSegments, full) << c.name;
            EXPECT_TRUE(plan.databaseErase.topSegment) << c.name;
            EXPECT_EQ(plan.databaseErase.topSegmentNumber, c.lastFullDbSegment + 1) << c.name;
            // The blocks run to the end of the flash, so they include the top segment, which the
            // erase lists apart from the full ones.
            expectBlocksCover(plan.databaseBlocks, 0x60000, flash, c.name);
        } else {
            EXPECT_TRUE(plan.databaseErase.fullSegments.empty()) << c.name;
            EXPECT_FALSE(plan.databaseErase.topSegment) << c.name;
            EXPECT_TRUE(plan.databaseBlocks.empty()) << c.name;
        }
        // Segment 0's opening word first, left erased; the closing word last, set.
        ASSERT_EQ(plan.opening.size(), 4u) << c.name;
        // The opening and the closing address the same word, which therefore stays FF FF until the
        // closing write sets it to zero.
        EXPECT_EQ(plan.opening.front().offset, 0x4C) << c.name;
        EXPECT_EQ(plan.opening.front().bytes, (std::vector<uint8_t>{0xFF, 0xFF})) << c.name;
        EXPECT_EQ(plan.closing.offset, 0x4C) << c.name;
        EXPECT_EQ(plan.closing.bytes, (std::vector<uint8_t>{0x00, 0x00})) << c.name;
    }
}

TEST(UpdatePlan, ImagesThatDoNotFitAreRefusedWithTheirMessage)
{
    const struct {
        const char* name;
        int hcMajor;
        // Size, hardware and database version, in that order. The first two rows have a size that
        // is wrong for the HC too, yet expect the hardware message: the hardware is compared
        // before the size.
        ImageFacts image;
        std::string refusal;
        int32_t total; // still known when the HC's hardware is
    } cases[] = {
        {"hw4 image on hw3",
         3,
         {0x200000, 4, 0x0207},
         "Version 4.xx firmware does not work on version 3.xx hardware.",
         0xF8000},
        {"hw3 image on hw6",
         6,
         {0x100000, 3, 0x0207},
         "Version 3.xx firmware does not work on version 6.xx hardware.",
         0x1F8000},
        {"erased hardware byte",
         3,
         {0x100000, 255, 0x0207},
         "Version 255.xx firmware does not work on version 3.xx hardware.",
         0xF8000},
        {"one byte short", 3, {0xFFFFF, 3, 0x0207}, Msg::NotValidFile, 0xF8000},
        {"1 MB for hw4", 4, {0x100000, 4, 0x0207}, Msg::NotValidFile, 0x1F8000},
        {"unknown hardware", 5, {0x100000, 5, 0x0207}, Msg::NotValidFile, 0},
    };
    for (const auto& c : cases) {
        // The database is enforced, so the totals include it although the versions match. They
        // follow the HC's hardware and not the image: a 2 MB image on hardware 3 still gives
        // 0xF8000.
        const UpdatePlan plan = planUpdate(c.hcMajor, 0x0207, c.image, {true});
        EXPECT_FALSE(plan.runs()) << c.name;
        // The refusal carries the figures its message is made of.
        EXPECT_EQ(refusalText(plan.refusal), c.refusal) << c.name;
        EXPECT_EQ(plan.refusal.imageHardware, c.image.hardware) << c.name;
        EXPECT_EQ(plan.refusal.hcHardware, c.hcMajor) << c.name;
        EXPECT_EQ(plan.refusal.imageSize, c.image.size) << c.name;
        EXPECT_EQ(plan.totalBytes, c.total) << c.name;
        EXPECT_TRUE(plan.opening.empty() && plan.programBlocks.empty() && plan.databaseBlocks.empty() &&
                    plan.programErase.fullSegments.empty() && plan.databaseErase.fullSegments.empty())
            << c.name << ": a refused plan writes nothing";
    }
}
} // namespace
