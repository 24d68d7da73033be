// libFuzzer target: the link step, both erase passes, the block write and whole
// updates, driven against a line whose every answer comes from the fuzzer's bytes
// (ScriptedLine.h), on the virtual clock. Beyond the sanitizers' crashes, it stops on any verdict of
// the judges (ProtocolOracle.h, UpdateOracle.h): a success the answers did not earn,
// a command out of order, the port or the image left open, a wait that lasted past
// its limit, or an end of the update the window shows wrongly.
//
// Input: a short set-up, then the reply script.
//   byte 0      what to run: 0 link, 1 program erase, 2 database erase, 3 block write,
//               4 all four in turn (the database erase then uses the linked hardware),
//               5 an update from an image (FuzzImages.h)
//   byte 1      hardware major for the database erase: 3, 4, 6 or the byte itself;
//               for an update, bit 0 picks the image: hardware 3 or 4
//   byte 2      bit 0: auto-detect the port; bits 1-3: length of the port text below;
//               bit 4: "Enforce database update" checked
//   bytes 3, 4  two COM numbers that have a device (1..255)
//   ...         the port text typed in the port box (0..7 bytes)
//   2 bytes     block size: bit 15 set picks a size from a table, else 0..1024
//   2 bytes     offset in the segment, 1 byte segment, 1 byte fill, 1 byte seed
//   1 byte      progress total in 4 KB (0: none)
//   1 byte      the window closes at this ProcessMessages call (0: never)
//   the rest    the reply script
#include "ComPort.h"
#include "FuzzImages.h"
#include "FuzzWindow.h"
#include "Messages.h"
#include "PortNames.h"
#include "ProtocolOracle.h"
#include "ScriptedLine.h"
#include "UpdateOracle.h"
#include "VirtualClock.h"
#include "f_Update.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

class TInput {
public:
    TInput(const uint8_t* data, size_t size) : FData(data), FSize(size) {}
    uint8_t Byte() { return FAt < FSize ? FData[FAt++] : 0; }
    uint16_t Word()
    {
        const uint8_t low = Byte();
        return static_cast<uint16_t>(low | Byte() << 8);
    }
    const uint8_t* Rest() const { return FData + std::min(FAt, FSize); }
    size_t RestSize() const { return FAt < FSize ? FSize - FAt : 0; }

private:
    const uint8_t* FData;
    size_t FSize;
    size_t FAt = 0;
};

constexpr int Hardwares[] = {3, 4, 6};
constexpr int32_t BlockSizes[] = {0, 1, 2, 3, 4, 6, 127, 128, 129, 130, 200, 256, 257, 1000, 32768, 65535, 65536};

struct TBlockSetup {
    int32_t size;
    uint16_t offset;
    uint16_t segment;
    uint8_t fill;
    uint8_t seed;
};

void FillBuffer(TfUpdate& update, const TBlockSetup& setup)
{
    const auto size = static_cast<size_t>(setup.size);
    for (size_t i = 0; i < size; ++i) {
        const auto patterned = static_cast<uint8_t>((i * 7 + setup.seed) ^ (i >> 8));
        uint8_t byte = 0xFF;
        switch (setup.fill % 4) {
        case 0: break;                                           // erased
        case 1: byte = patterned; break;                         // data everywhere
        case 2: byte = (i / 128) % 2 ? 0xFF : patterned; break;  // every other chunk
        case 3: byte = i == (setup.seed * 131u) % size ? 0x00 : 0xFF; break; // one byte
        }
        update.DataBuffer[i] = byte;
    }
    // Whatever lies past the end must not be sent.
    update.DataBuffer[size] = 0xA5;
}

[[noreturn]] void Fail(const char* procedure, const std::string& why, const TTranscriptSlice& slice)
{
    std::fprintf(stderr, "\n%s: %s\n%s", procedure, why.c_str(), DescribeTranscript(slice).c_str());
    std::abort();
}

// QUORVEL_FUZZ_TRACE=1 prints every procedure's result and transcript, to see what
// an input (a seed, a crash) does.
const bool Tracing = std::getenv("QUORVEL_FUZZ_TRACE") != nullptr;

void Judge(const char* procedure, const std::string& why, const TTranscriptSlice& slice, bool result)
{
    if (!why.empty())
        Fail(procedure, why, slice);
    if (Tracing)
        std::fprintf(stderr, "%s: %s\n%s", procedure, result ? "true" : "false", DescribeTranscript(slice).c_str());
}

bool RunLink(TfUpdate& update, FuzzWindow& window, TCOMPort& port)
{
    const TTranscriptSlice slice{ScriptedLine().Transcript(), ScriptedLine().Transcript().size()};
    const size_t errorsBefore = window.errors.size();
    const bool linked = update.LinkToHC();
    TLinkFacts facts{linked, {}, update.HardwareVersion, port.DeviceName, port.BaudRate, port.Enabled()};
    std::copy_n(update.Response.begin(), 7, facts.response.begin());
    Judge("LinkToHC", JudgeLink(slice, facts), slice, linked);
    const bool told = window.errors.size() == errorsBefore + 1 && window.errors.back().message == Msg::NoHC;
    if (linked ? window.errors.size() != errorsBefore : !told)
        Fail("LinkToHC", linked ? "an error shown on success" : "a failure without its message", slice);
    if (linked && (window.IsChecked(TControl::cbAutoSelectCOMPort) || window.IsEnabled(TControl::cbPort) ||
                   window.Text(TControl::cbPort) != port.DeviceName))
        Fail("LinkToHC", "the port box does not show the port that answered", slice);
    return linked;
}

bool RunErase(TfUpdate& update, TCOMPort& port, bool database)
{
    const TTranscriptSlice slice{ScriptedLine().Transcript(), ScriptedLine().Transcript().size()};
    const int major = static_cast<int>((update.HardwareVersion >> 8) & 0xFF);
    const bool ok = database ? update.EraseDBSectors() : update.EraseProgramSectors();
    const auto expected = database ? DatabaseEraseCommands(major) : ProgramEraseCommands();
    const char* name = database ? "EraseDBSectors" : "EraseProgramSectors";
    if (expected.empty()) {
        // A hardware without a flash map: nothing may be erased, and it is no success.
        if (ok || slice.from != slice.events.size())
            Fail(name, "a hardware without a flash map was erased or reported erased", slice);
        return ok;
    }
    Judge(name, JudgePass(slice, expected, 0.5, ok, port.Enabled()), slice, ok);
    return ok;
}

bool RunBlockWrite(TfUpdate& update, TCOMPort& port, const TBlockSetup& setup)
{
    const TTranscriptSlice slice{ScriptedLine().Transcript(), ScriptedLine().Transcript().size()};
    FillBuffer(update, setup);
    update.BufferIndex = setup.size;
    update.SegmentAddress = setup.segment;
    update.OffsetAddress = setup.offset;
    const auto size = static_cast<size_t>(setup.size);
    const TBlockWriteInput input{{update.DataBuffer.begin(), update.DataBuffer.begin() + static_cast<std::ptrdiff_t>(size)},
                                 setup.segment, setup.offset};
    const int32_t sentBefore = update.BytesSent;

    const bool ok = update.WriteBufferedData();

    const TExpectedBlockWrite expected = ExpectBlockWrite(input);
    if (expected.nothingToDo) {
        Judge("WriteBufferedData", JudgePass(slice, {}, 2.0, ok, port.Enabled()), slice, ok);
        return ok;
    }
    Judge("WriteBufferedData", JudgePass(slice, expected.commands, 2.0, ok, port.Enabled()), slice, ok);
    const auto padded = static_cast<int32_t>(expected.padded.size());
    if (ok && (update.BufferIndex != padded || update.BytesSent != sentBefore + padded))
        Fail("WriteBufferedData", "success without every byte counted", slice);
    if (!std::equal(expected.padded.begin(), expected.padded.end(), update.DataBuffer.begin()) && ok)
        Fail("WriteBufferedData", "the buffer changed beyond its pad byte", slice);
    return ok;
}

int OpenDescriptors()
{
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

void RunUpdate(TfUpdate& update, FuzzWindow& window, TCOMPort& port, const TFuzzImage& image, bool enforce)
{
    window.SetText(TControl::ePGMFileName, image.path);
    update.ePGMFileNameChange();
    window.SetChecked(TControl::cbUpdateDB, enforce);
    const TTranscriptSlice slice{ScriptedLine().Transcript(), 0};
    const int before = OpenDescriptors();

    update.btPGMLoadClick();

    const TUpdateFacts facts{update.LastOutcome(), update.HardwareVersion, update.TotalBytes, enforce,
                             port.Enabled(), OpenDescriptors() > before};
    Judge("btPGMLoadClick", JudgeUpdate(slice.events, image, window, facts), slice,
          facts.outcome == TfUpdate::TOutcome::Done);
    if (facts.outcome != TfUpdate::TOutcome::LinkFailed)
        for (TControl c : {TControl::btPGMLoad, TControl::btVersion, TControl::btSelectPGMFile,
                           TControl::ePGMFileName, TControl::cbUpdateDB})
            if (!window.IsEnabled(c))
                Fail("btPGMLoadClick", "a control left disabled", slice);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The port table never reaches the machine's devices or its /sys from here.
    PortNames::SetRootsForTests("/nonexistent/quorvel-fuzz", "/nonexistent/quorvel-fuzz");
    FuzzImage(3); // made before the first input, so the descriptor count stays put
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TInput in(data, size);
    const int what = in.Byte() % 6;
    const uint8_t hardwareByte = in.Byte();
    const uint8_t portSetup = in.Byte();
    const std::string present1 = "COM" + std::to_string(1 + in.Byte() % 255);
    const std::string present2 = "COM" + std::to_string(1 + in.Byte() % 255);
    std::string portText;
    for (int n = (portSetup >> 1) & 7; n > 0; --n)
        portText += static_cast<char>(in.Byte());
    TBlockSetup block{};
    const uint16_t sizeSelector = in.Word();
    block.size = sizeSelector & 0x8000 ? BlockSizes[sizeSelector % std::size(BlockSizes)] : sizeSelector % 1025;
    block.offset = in.Word();
    block.segment = in.Byte();
    block.fill = in.Byte();
    block.seed = in.Byte();
    const int32_t total = in.Byte() * 4096;
    const int closeAfter = in.Byte();

    VirtualClock::Reset();
    ScriptedLine().Reset(in.Rest(), in.RestSize(), {present1, present2});
    FuzzWindow window;
    TCOMPort port;
    // The trace formats every byte read and written; a front end may always have one.
    port.SetTrace([](const std::string& line) { (void)line; });
    auto update = std::make_unique<TfUpdate>(window, port);
    window.closeAfter = closeAfter;
    window.onClose = [&update] { update->FormClose(); };
    window.SetChecked(TControl::cbAutoSelectCOMPort, portSetup & 1);
    window.SetText(TControl::cbPort, portText);
    update->TotalBytes = total;

    // Without a link the passes use the first device, at the first rate.
    port.DeviceName = present1;
    port.BaudRate = 115200;
    const int hardware = hardwareByte % 4 == 3 ? hardwareByte : Hardwares[hardwareByte % 4];
    update->HardwareVersion = static_cast<uint32_t>(hardware) << 8;

    switch (what) {
    case 0: RunLink(*update, window, port); break;
    case 1: RunErase(*update, port, false); break;
    case 2: RunErase(*update, port, true); break;
    case 3: RunBlockWrite(*update, port, block); break;
    case 4:
        if (RunLink(*update, window, port) && RunErase(*update, port, false) && RunErase(*update, port, true))
            RunBlockWrite(*update, port, block);
        break;
    case 5: RunUpdate(*update, window, port, FuzzImage(hardwareByte & 1 ? 4 : 3), portSetup & 0x10); break;
    }
    return 0;
}
