// Erasing the program segments (0..5) and the database segments (6 to the top of the
// flash, whose top segment the chip splits into four small boot-block sectors).
// Each erase pass opens the port, and closes it after the 100 ms pause however it ends.
#include "ComPort.h"
#include "FlashLayout.h"
#include "f_Update.h"

namespace {
constexpr float SelectBeforeEraseSecs = 0.5f;
// A 64 KB sector takes the flash chip up to a few seconds to erase.
constexpr float EraseSecs = 5.0f;
constexpr uint8_t ProgramSegments = 6;
constexpr uint8_t EraseDoneMark = '0';
} // namespace

bool TfUpdate::SelectSegment(uint8_t segment, float timeOutInSecs)
{
    SendCommand({'S', segment});
    if (!WaitResponse(1, timeOutInSecs))
        return false;
    Port.Read(Response.data(), 1); // its value carries nothing
    return true;
}

bool TfUpdate::EraseSector(uint16_t offset)
{
    SendCommand({'E', static_cast<uint8_t>(offset & 0xFF), static_cast<uint8_t>(offset >> 8)});
    if (!WaitResponse(2, EraseSecs))
        return false;
    // The verdict is the second byte; a short read must not leave an older "0" there.
    if (Port.Read(Response.data(), 2) != 2)
        return false;
    return Response[1] == EraseDoneMark;
}

bool TfUpdate::EraseFullSegment(uint8_t segment)
{
    return SelectSegment(segment, SelectBeforeEraseSecs) && EraseSector(FlashLayout::FullSectorOffset);
}

bool TfUpdate::EraseProgramSectors()
{
    Port.Open(); // not tested: a port that did not open fails the first wait
    bool ok = true;
    for (uint8_t segment = 0; ok && segment < ProgramSegments; ++segment)
        ok = EraseFullSegment(segment);
    EndPass();
    return ok;
}

bool TfUpdate::EraseDBSectors()
{
    // A hardware this loader has no flash map for: erase nothing rather than guess.
    const TFlashLayout* layout = FlashLayout::ForHardware(HardwareMajor());
    if (!layout)
        return false;
    Port.Open();
    bool ok = true;
    for (uint8_t segment = FlashLayout::FirstDBSegment; ok && segment <= layout->lastFullDBSegment; ++segment)
        ok = EraseFullSegment(segment);
    if (ok)
        ok = SelectSegment(static_cast<uint8_t>(layout->lastFullDBSegment + 1), SelectBeforeEraseSecs);
    for (uint16_t offset : FlashLayout::TopSectorOffsets)
        if (ok)
            ok = EraseSector(offset);
    EndPass();
    return ok;
}
