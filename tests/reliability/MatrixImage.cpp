/*
 * Starts from an image blank in both regions and overwrites five 128-byte chunks with the pattern,
 * each at its own offset in the image.
 */
#include "MatrixImage.h"
#include "SyntheticImage.h"

namespace {
// The chunks that carry data, besides the hardware byte's and the database version's.
constexpr uint32_t DataChunks[] = {0x30000, 0x30080, 0x5FF80, 0x60000, 0xFFF80};
} // namespace

const std::vector<uint8_t>& matrixImage()
{
    static const std::vector<uint8_t> image = [] {
        ImageSpec blank;
        blank.databaseMinor = 8;
        blank.program = ImageFill::Blank;
        blank.database = ImageFill::Blank;
        std::vector<uint8_t> bytes = makeSyntheticImage(blank);
        // Copied from the blank spec, so the database version stays 8 and only the fill differs.
        ImageSpec patterned = blank;
        patterned.program = ImageFill::Pattern;
        patterned.database = ImageFill::Pattern;
        for (uint32_t chunk : DataChunks)
            SyntheticImage::fill(patterned, chunk, bytes.data() + chunk, 128);
        return bytes;
    }();
    return image;
}
