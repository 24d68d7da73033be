// The firmware update: link, check the image against the HC, write the opening word
// and the boot entries into segment 0, erase and write the program region, the
// database region when needed, and the closing word last: until that word is set the
// flash does not hold a finished update, and the user is told to power-cycle and retry.
#include "ComPort.h"
#include "FlashLayout.h"
#include "Messages.h"
#include "f_Update.h"

namespace {
// The word at 0x4C of segment 0: erased while the update runs, programmed last.
constexpr uint16_t UpdateWordOffset = 0x004C;

// Marks an operation as running for as long as it runs, whichever way it ends.
class TBusyGuard {
public:
    explicit TBusyGuard(bool& busy) : FBusy(busy) { FBusy = true; }
    ~TBusyGuard() { FBusy = false; }
    TBusyGuard(const TBusyGuard&) = delete;
    TBusyGuard& operator=(const TBusyGuard&) = delete;

private:
    bool& FBusy;
};

struct TImageFacts {
    int imageDatabaseVersion;
    int imageHardware;
};

// The image's database version (at 0x7FFF0, minor then major) and its hardware byte
// (the second byte of the program region). Throws TImageReadError on a short file.
TImageFacts ReadImageFacts(TFirmwareImage& image, uint8_t* buffer)
{
    TImageFacts facts{};
    image.Seek(TFirmwareImage::DatabaseVersionOffset);
    image.ReadExact(buffer, 2);
    facts.imageDatabaseVersion = buffer[1] * 256 + buffer[0];
    image.Seek(TFirmwareImage::HardwareByteOffset - 1);
    image.ReadExact(buffer, 2);
    facts.imageHardware = buffer[1];
    return facts;
}

// Why this image must not go into this HC, or "" when it may.
std::string ImageRefusal(const TImageFacts& facts, int hcMajor, uint64_t imageSize)
{
    if (facts.imageHardware != hcMajor)
        return "Version " + std::to_string(facts.imageHardware) + ".xx firmware does not work on version " +
               std::to_string(hcMajor) + ".xx hardware.";
    const TFlashLayout* layout = FlashLayout::ForHardware(hcMajor);
    if (!layout || imageSize != layout->flashSize)
        return Msg::NotValidFile;
    return {};
}
} // namespace

bool TfUpdate::WriteSmallBuffer(uint16_t offset, std::initializer_list<uint8_t> bytes)
{
    SegmentAddress = 0;
    OffsetAddress = offset;
    std::copy(bytes.begin(), bytes.end(), DataBuffer.begin());
    BufferIndex = static_cast<int32_t>(bytes.size());
    return WriteBufferedData();
}

bool TfUpdate::WriteRegion(TFirmwareImage& image, uint32_t start, uint32_t limit)
{
    image.Seek(start);
    while (!image.AtEnd() && image.Position() < limit) {
        const uint64_t position = image.Position();
        SegmentAddress = static_cast<uint16_t>(position >> 16);
        OffsetAddress = static_cast<uint16_t>(position & 0xFFFF);
        image.ReadExact(DataBuffer.data(), TFirmwareImage::BlockSize);
        BufferIndex = static_cast<int32_t>(TFirmwareImage::BlockSize);
        if (!WriteBufferedData())
            return false;
    }
    return true;
}

void TfUpdate::ReportUpdateFailure(bool redWhileShown)
{
    FOutcome = TOutcome::HCFailed;
    if (redWhileShown)
        Window.SetPromptColour(TPromptColour::Red);
    Window.ShowError(Msg::UpdateFailed);
    Window.SetPromptColour(TPromptColour::ButtonFace);
    Window.SetPrompt("");
}

void TfUpdate::btPGMLoadClick()
{
    if (FBusy) // one operation at a time: a second click must not share the port
        return;
    TBusyGuard busy(FBusy);
    FOutcome = TOutcome::None;
    Window.SetPrompt("");
    Window.SetPromptColour(TPromptColour::ButtonFace);

    TFirmwareImage image;
    if (!image.Open(Window.Text(TControl::ePGMFileName))) {
        FOutcome = TOutcome::ImageRefused;
        Window.ShowError(Msg::FileOpenError);
        return;
    }
    if (!LinkToHC()) {
        FOutcome = TOutcome::LinkFailed;
        return; // the image closes with `image`
    }
    // From here on every way out, an exception too, releases the port and the file
    // and gives the controls back.
    struct TReleaseOnExit {
        TfUpdate& update;
        TFirmwareImage& file;
        ~TReleaseOnExit()
        {
            update.Port.ReleaseDevice();
            file.Close();
            update.EnableAllComponent();
        }
    } release{*this, image};
    RunUpdate(image);
}

void TfUpdate::RunUpdate(TFirmwareImage& image)
{
    const int hcDatabaseVersion = Response[6] * 256 + Response[5];
    TImageFacts facts{};
    try {
        facts = ReadImageFacts(image, DataBuffer.data());
    } catch (const TImageReadError&) {
        FOutcome = TOutcome::ImageRefused;
        Window.ShowError(Msg::CannotRead);
        return;
    }

    const int major = HardwareMajor();
    const TFlashLayout* layout = FlashLayout::ForHardware(major);
    if (major == 3) {
        const bool dbToo = facts.imageDatabaseVersion != hcDatabaseVersion ||
                           Window.IsChecked(TControl::cbUpdateDB);
        TotalBytes = dbToo ? 0xF8000 : 0x58000;
    } else if (layout) {
        // The 2 MB units always get their database rewritten.
        TotalBytes = static_cast<int32_t>(layout->flashSize - TFirmwareImage::ProgramStart);
        Window.SetChecked(TControl::cbUpdateDB, true);
    } else {
        TotalBytes = 0; // refused below
    }
    BytesSent = 0;
    ChunksProgrammed = 0;
    BytesProgrammed = 0;
    DisableAllComponent();

    if (std::string refusal = ImageRefusal(facts, major, image.Size()); !refusal.empty()) {
        FOutcome = TOutcome::ImageRefused;
        Window.ShowError(refusal);
        return;
    }

    // Segment 0: the opening word (erased, so nothing but the select goes out) and the
    // three boot entries. Nothing of the old firmware is touched yet.
    if (!WriteSmallBuffer(UpdateWordOffset, {0xFF, 0xFF}) ||
        !WriteSmallBuffer(0x0000, {0x00, 0xEF, 0x50, 0xF0}) ||
        !WriteSmallBuffer(0x0008, {0x08, 0xEF, 0x40, 0xF0}) ||
        !WriteSmallBuffer(0x0018, {0x00, 0xEF, 0x48, 0xF0})) {
        ReportUpdateFailure(false);
        return;
    }

    bool ok = false;
    try {
        Window.SetPrompt(Msg::Erasing);
        Window.ProcessMessages();
        ok = EraseProgramSectors() &&
             WriteRegion(image, TFirmwareImage::ProgramStart, TFirmwareImage::ProgramLimit);
        if (ok && (facts.imageDatabaseVersion != hcDatabaseVersion || Window.IsChecked(TControl::cbUpdateDB))) {
            Window.SetPrompt(Msg::Erasing);
            Window.ProcessMessages();
            ok = EraseDBSectors() && WriteRegion(image, TFirmwareImage::DatabaseStart, layout->flashSize - 1);
        }
        if (ok)
            ok = WriteSmallBuffer(UpdateWordOffset, {0x00, 0x00});
    } catch (const TImageReadError&) {
        // The image could not be read to its end: what is in the HC is incomplete.
        ok = false;
    }
    if (!ok) {
        Port.ReleaseDevice();
        ReportUpdateFailure(true);
        return;
    }
    FOutcome = TOutcome::Done;
    Window.SetPrompt(Msg::Complete);
    Window.SetPromptColour(TPromptColour::Lime);
}

TfUpdate::TImageCheck TfUpdate::CheckImage()
{
    TImageCheck check;
    if (FBusy)
        return check;
    TBusyGuard busy(FBusy);
    TFirmwareImage image;
    if (!image.Open(Window.Text(TControl::ePGMFileName))) {
        check.refusal = Msg::FileOpenError;
        return check;
    }
    if (!LinkToHC())
        return check;
    Port.ReleaseDevice(); // nothing more goes to the HC
    check.linked = true;
    check.hcDatabaseVersion = Response[6] * 256 + Response[5];
    try {
        TImageFacts facts = ReadImageFacts(image, DataBuffer.data());
        check.imageRead = true;
        check.imageDatabaseVersion = facts.imageDatabaseVersion;
        check.imageHardware = facts.imageHardware;
        const int major = HardwareMajor();
        check.databaseWritten = major != 3 || facts.imageDatabaseVersion != check.hcDatabaseVersion ||
                                Window.IsChecked(TControl::cbUpdateDB);
        check.refusal = ImageRefusal(facts, major, image.Size());
    } catch (const TImageReadError&) {
        check.refusal = Msg::CannotRead;
    }
    return check;
}
