// The image as the bytes of the file read once: how far a file must reach for its
// facts, what a file larger than any flash holds, and copies that share the bytes.
#include "image/FirmwareImage.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace quorvel;

namespace {
namespace fs = std::filesystem;

// A folder of the test's own, removed with what it holds.
struct Folder : TempFolder {
    Folder() : TempFolder("quorvel-image"), path(TempFolder::path()) {}
    const std::string path;
};

// `size` bytes whose header bytes say hardware `hardware` and database 2.08, as far
// as the file reaches them; every other byte is its offset's low byte.
std::vector<uint8_t> imageBytes(size_t size, uint8_t hardware)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(i);
    if (size > FirmwareImage::HardwareByteOffset)
        bytes[FirmwareImage::HardwareByteOffset] = hardware;
    if (size > FirmwareImage::DatabaseVersionOffset + 1) {
        bytes[FirmwareImage::DatabaseVersionOffset] = 8;
        bytes[FirmwareImage::DatabaseVersionOffset + 1] = 2;
    }
    return bytes;
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

TEST(FirmwareImage, TheFactsNeedTheFileToReachTheDatabaseVersion)
{
    Folder folder;
    ASSERT_FALSE(folder.path.empty());
    const struct {
        const char* name;
        size_t size;
        bool facts;
    } cases[] = {
        {"empty", 0, false},
        {"ends before the hardware byte", FirmwareImage::HardwareByteOffset, false},
        {"ends after the hardware byte", FirmwareImage::HardwareByteOffset + 1, false},
        {"ends inside the database version", FirmwareImage::DatabaseVersionOffset + 1, false},
        {"ends after the database version", FirmwareImage::DatabaseVersionOffset + 2, true},
        {"1 MB", 0x100000, true},
        {"2 MB", FirmwareImage::MaxLoadedSize, true},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> written = imageBytes(c.size, 3);
        writeFile(folder / "HC.QVF", written);
        FirmwareImage image;
        ASSERT_TRUE(image.open(folder / "HC.QVF")) << c.name;
        EXPECT_EQ(image.size(), c.size) << c.name;
        // The bytes are the file's, every one of them.
        EXPECT_TRUE(std::equal(image.bytes().begin(), image.bytes().end(), written.begin(), written.end())) << c.name;
        const std::optional<ImageFacts> facts = image.facts();
        ASSERT_EQ(facts.has_value(), c.facts) << c.name;
        if (facts) {
            EXPECT_EQ(facts->size, c.size) << c.name;
            EXPECT_EQ(facts->hardware, 3) << c.name;
            EXPECT_EQ(facts->databaseVersion, 0x0208) << c.name;
        }
    }
}

TEST(FirmwareImage, AFileLargerThanAnyFlashHoldsOnlyItsFirstBytesAndKeepsItsSize)
{
    Folder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string path = folder / "HUGE.QVF";
    writeFile(path, imageBytes(FirmwareImage::MaxLoadedSize, 4));
    const uint64_t onPaper = uint64_t{64} << 30; // sparse: a few MB on disk
    fs::resize_file(path, onPaper);

    FirmwareImage image;
    ASSERT_TRUE(image.open(path));
    EXPECT_EQ(image.size(), onPaper);
    EXPECT_EQ(image.bytes().size(), FirmwareImage::MaxLoadedSize);
    const std::optional<ImageFacts> facts = image.facts();
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->size, onPaper) << "the size the refusal shows is the file's";
    EXPECT_EQ(facts->hardware, 4);
}

TEST(FirmwareImage, ACopySharesTheBytesAsReadWhateverBecomesOfTheFileOrTheOriginal)
{
    Folder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string path = folder / "HC.QVF";
    const std::vector<uint8_t> first = imageBytes(0x100000, 3);
    writeFile(path, first);
    FirmwareImage original;
    ASSERT_TRUE(original.open(path));
    const FirmwareImage copy = original;
    EXPECT_EQ(copy.bytes().data(), original.bytes().data()) << "the file is read once";

    // The file saved over, and the original read again from it, then closed.
    writeFile(path, imageBytes(0x200000, 4));
    ASSERT_TRUE(original.open(path));
    EXPECT_EQ(original.facts()->hardware, 4);
    original.close();
    EXPECT_FALSE(original.isOpen());
    EXPECT_FALSE(original.facts());
    EXPECT_TRUE(original.bytes().empty());

    ASSERT_TRUE(copy.isOpen());
    EXPECT_EQ(copy.size(), first.size());
    EXPECT_TRUE(std::equal(copy.bytes().begin(), copy.bytes().end(), first.begin(), first.end()));
    EXPECT_EQ(copy.facts()->hardware, 3);
}

TEST(FirmwareImage, AnImageNotOpenedHasNoBytesAndNoFacts)
{
    Folder folder;
    ASSERT_FALSE(folder.path.empty());
    for (const std::string& path : {std::string(), folder / "none.QVF", folder.path}) {
        FirmwareImage image;
        EXPECT_FALSE(image.open(path)) << path;
        EXPECT_FALSE(image.isOpen()) << path;
        EXPECT_TRUE(image.bytes().empty()) << path;
        EXPECT_FALSE(image.facts()) << path;
    }
}
} // namespace
