// The synthetic images: laid out as the loader expects, never blank by accident,
// different in every block.
#include "SyntheticImage.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>

namespace {

// The range must lie inside the image, since nothing here checks it; a count of 0 gives true.
bool blank(const std::vector<uint8_t>& image, size_t from, size_t count)
{
    for (size_t i = from; i < from + count; ++i)
        if (image[i] != 0xFF)
            return false;
    return true;
}

std::vector<uint8_t> readAll(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    // Stream-buffer iterators copy the raw bytes, whitespace included. A file that cannot be
    // opened gives an empty vector, which the caller's length check then catches.
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(SyntheticImageTest, SizeAndHeaderFieldsFollowTheHardware)
{
    const struct {
        int hardware;
        size_t size;
    } cases[] = {{3, 0x100000}, {4, 0x200000}, {6, 0x200000}};
    for (const auto& c : cases) {
        ImageSpec wanted;
        wanted.hardware = c.hardware;
        wanted.databaseMajor = 9;
        wanted.databaseMinor = 41;
        const auto image = makeSyntheticImage(wanted);
        ASSERT_EQ(image.size(), c.size) << c.hardware;
        EXPECT_EQ(image[0x8001], c.hardware);
        // The version lies low part first: 9.41 is 41 at 0x7FFF0 and 9 at 0x7FFF1.
        EXPECT_EQ(image[0x7FFF0], 41);
        EXPECT_EQ(image[0x7FFF1], 9);
    }
}

TEST(SyntheticImageTest, PatternHasNoBlankChunkAndNoTwoEqualBlocks)
{
    ImageSpec wanted;
    wanted.hardware = 4;
    const auto image = makeSyntheticImage(wanted);
    for (size_t chunk = 0; chunk < image.size(); chunk += 128)
        ASSERT_FALSE(blank(image, chunk, 128)) << std::hex << chunk;
    // A set drops duplicates, so two equal 32 KB blocks would leave it smaller than the block
    // count, here 0x200000 / 0x8000 = 64.
    std::set<std::vector<uint8_t>> blocks;
    for (size_t block = 0; block < image.size(); block += 0x8000)
        blocks.emplace(image.begin() + block, image.begin() + block + 0x8000);
    EXPECT_EQ(blocks.size(), image.size() / 0x8000);

    ImageSpec other = wanted;
    other.seed = 2;
    const auto reseeded = makeSyntheticImage(other);
    // The two specs differ in nothing but the seed, so a difference in this block comes from it.
    EXPECT_FALSE(std::equal(image.begin() + 0x8000, image.begin() + 0x10000, reseeded.begin() + 0x8000));
}

TEST(SyntheticImageTest, HalfBlanksEveryOtherBlockAndSomeChunks)
{
    ImageSpec wanted;
    wanted.program = ImageFill::Half;
    wanted.database = ImageFill::Half;
    const auto image = makeSyntheticImage(wanted);

    // Program blocks from 0x8000 and database blocks from 0x60000: first patterned.
    for (size_t block = 0x8000; block < image.size(); block += 0x8000) {
        // The alternation restarts at 0x60000. Block 0x58000 is index 10 of the program and
        // patterned, and 0x60000 is index 0 of the database and patterned too; counted on from
        // 0x8000 it would be index 11 and blank.
        const size_t regionStart = block < 0x60000 ? 0x8000 : 0x60000;
        const bool patterned = ((block - regionStart) / 0x8000) % 2 == 0;
        size_t blankChunks = 0;
        for (size_t chunk = block; chunk < block + 0x8000; chunk += 128)
            blankChunks += blank(image, chunk, 128) ? 1 : 0;
        if (patterned) {
            EXPECT_GT(blankChunks, 0u) << std::hex << block;
            // A block has 0x8000 / 128 = 256 chunks; a patterned one must have 1 to 127 of them
            // blank.
            EXPECT_LT(blankChunks, 256u / 2) << std::hex << block;
        } else if (block != 0x78000) {
            // Block 0x78000 is left out because the version bytes at 0x7FFF0 keep its last chunk
            // from being blank.
            EXPECT_EQ(blankChunks, 256u) << std::hex << block;
        }
    }
    // The database version sits in a blank block and is kept.
    EXPECT_EQ(image[0x7FFF0], 7);
    EXPECT_EQ(image[0x7FFF1], 2);
    // The rest of the version's 128-byte chunk: 0x70 bytes before the two version bytes, 0x0E
    // after them.
    EXPECT_TRUE(blank(image, 0x7FF80, 0x70));
    EXPECT_TRUE(blank(image, 0x7FFF2, 0x0E));
    EXPECT_EQ(image[0x8001], 3);
}

TEST(SyntheticImageTest, BlankRegionsKeepTheirFields)
{
    ImageSpec wanted;
    wanted.program = ImageFill::Blank;
    wanted.database = ImageFill::Blank;
    const auto image = makeSyntheticImage(wanted);
    EXPECT_FALSE(blank(image, 0, 0x8000)); // the first 32 KB are never blank
    EXPECT_TRUE(blank(image, 0x8002, 0x60000 - 0x8002));
    EXPECT_TRUE(blank(image, 0x60000, 0x7FFF0 - 0x60000));
    EXPECT_TRUE(blank(image, 0x7FFF2, image.size() - 0x7FFF2));
    EXPECT_EQ(image[0x8001], 3);
}

TEST(SyntheticImageTest, FileMatchesTheImageAndCanBeCutShort)
{
    TempFolder folder;
    ImageSpec wanted;
    wanted.seed = 77;
    const auto full = makeSyntheticImage(wanted);
    // Size 0 asks for the whole image. HeaderOnlySize ends just after the version bytes, 0x8002
    // just after the hardware byte.
    const struct {
        uint64_t size;
        size_t expected;
    } cases[] = {{0, full.size()},
                 {full.size() - 1, full.size() - 1},
                 {full.size() + 1, full.size() + 1},
                 {SyntheticImage::HeaderOnlySize, 0x7FFF2},
                 {0x8002, 0x8002}};
    for (const auto& c : cases) {
        ImageSpec cut = wanted;
        cut.size = c.size;
        // Each round writes the same path, so the length check also shows that a shorter file
        // replaces a longer one: 0x7FFF2 bytes follow full.size() + 1.
        const std::string path = folder / "image.qvf";
        std::string error;
        ASSERT_TRUE(writeSyntheticImage(path, cut, &error)) << error;
        const auto written = readAll(path);
        ASSERT_EQ(written.size(), c.expected);
        // For full.size() + 1 the extra byte has no counterpart in the full image, so it is left
        // out of the comparison.
        const size_t common = std::min(written.size(), full.size());
        EXPECT_TRUE(std::equal(written.begin(), written.begin() + common, full.begin())) << c.size;
    }
    std::string error;
    EXPECT_FALSE(writeSyntheticImage(folder / "no-such-folder/image.qvf", wanted, &error));
    EXPECT_FALSE(error.empty());
}

} // namespace
