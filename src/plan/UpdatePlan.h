// What an update does, worked out before anything is written: a pure function of the
// hand control's identity, the image's facts and the user's options. The updater
// runs it; "check" and "info" show it.
#pragma once
#include "image/FirmwareImage.h"
#include "plan/FlashLayout.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel {

// What is known of earlier updates of this hand control. An update that began
// writing and did not finish may have left the database half written, with its
// version stamp (0x7FFF0, in the region's fourth block) already new: the versions
// then look equal although most of the region is not the image's.
enum class EarlierUpdate {
    None,       // none is known to have been left unfinished
    Unfinished, // one began writing and did not finish
    Unknown,    // nothing can be known: unfinished updates cannot be recorded here
};

struct UpdateOptions {
    bool enforceDatabase = true; // "Enforce database update"
    EarlierUpdate earlierUpdate = EarlierUpdate::None;
};

// Why the database region is written, the first that applies in this order.
enum class DatabaseReason {
    Kept,              // it is not: the versions are equal and nothing forces it
    EarlierUnfinished, // an earlier update did not finish
    NotRecorded,       // whether one did cannot be known
    Hardware,          // the 2 MB units always get theirs rewritten
    Enforced,          // the user asked for it
    VersionDiffers,    // the image's version differs from the HC's
};

// A few bytes programmed into segment 0 (the opening word, the boot entries, the
// closing word).
struct SmallWrite {
    uint16_t offset = 0;
    std::vector<uint8_t> bytes;
};

// One block of the image written in one pass: flash address = image offset. A plan
// that runs makes only blocks that lie inside the image's bytes.
struct Block {
    uint32_t address = 0;
    uint32_t length = 0;
    uint8_t segment() const { return static_cast<uint8_t>(address >> 16); }
    uint16_t offset() const { return static_cast<uint16_t>(address & 0xFFFF); }
};

// One erase pass: every listed segment's one 64 KB sector, then, when `topSegment`
// is set, the top segment's four small sectors.
struct ErasePass {
    std::vector<uint8_t> fullSegments;
    bool topSegment = false;
    uint8_t topSegmentNumber = 0;
};

// Why an image must not go into a HC, with the figures that show it.
enum class RefusalKind {
    None,          // it may: the update runs
    WrongHardware, // the image is made for another hardware than the HC's
    NotValidFile,  // its size is not the HC's flash size, or the hardware is unknown
};

struct PlanRefusal {
    RefusalKind kind = RefusalKind::None;
    int imageHardware = 0;  // the image's hardware byte
    int hcHardware = 0;     // the HC's hardware major number
    uint64_t imageSize = 0; // the image's size in bytes

    explicit operator bool() const { return kind != RefusalKind::None; }
};

struct UpdatePlan {
    ImageFacts image; // the facts it was made from
    // Why this image must not go into this HC; none when the update runs.
    PlanRefusal refusal;
    const FlashGeometry* layout = nullptr; // null for a hardware this loader does not know

    // The database region is erased and written. The 1 MB units keep theirs unless
    // its version differs from the image's or the user enforces it; the 2 MB units
    // always get theirs rewritten, and so does every unit after an update that did
    // not finish, or when that cannot be known. In those cases the user's choice does
    // not count, and the window shows the box checked (`databaseForced`).
    bool databaseWritten = false;
    bool databaseForced = false;
    DatabaseReason databaseReason = DatabaseReason::Kept;

    // The progress total: everything from the program region's start to the top of
    // the flash, or the program region alone. 0 when the HC is of no known hardware.
    int32_t totalBytes = 0;

    // In order: the opening word (left erased) and the three boot entries, the
    // program erase and blocks, the database erase and blocks (when written), and
    // the closing word last.
    std::vector<SmallWrite> opening;
    ErasePass programErase;
    std::vector<Block> programBlocks;
    ErasePass databaseErase;
    std::vector<Block> databaseBlocks;
    SmallWrite closing;

    bool runs() const { return !refusal; }
};

// What refuses the image whatever HC it is for: a hardware this loader does not
// know, or a size that is not its own hardware's flash size (NotValidFile).
PlanRefusal imageRefusal(const ImageFacts& image);

// `hcHardwareMajor` and `hcDatabaseVersion` come from the HC's identity.
UpdatePlan planUpdate(int hcHardwareMajor, int hcDatabaseVersion, const ImageFacts& image,
                      const UpdateOptions& options);

} // namespace quorvel
