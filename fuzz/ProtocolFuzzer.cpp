// libFuzzer target: the link step, both erase passes, the block write and whole
// updates, driven against a line whose every answer comes from the fuzzer's bytes
// (ScriptedLine.h), on the virtual clock. Beyond the sanitizers' crashes, it stops on
// any verdict of the judges (ProtocolOracle.h, UpdateOracle.h): a success the answers
// did not earn, a command out of order, the port or the image left open, a wait that
// lasted past its limit, or an end of the update reported wrongly.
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
//   1 byte      the operation is cancelled at this report to the observer (0: never)
//   the rest    the reply script
#include "ComPort.h"
#include "FuzzImages.h"
#include "FuzzObserver.h"
#include "HCProtocol.h"
#include "Messages.h"
#include "PassRunner.h"
#include "PortNames.h"
#include "ProtocolOracle.h"
#include "ScriptedLine.h"
#include "UpdateOracle.h"
#include "Updater.h"
#include "VirtualClock.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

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
    uint8_t segment;
    uint8_t fill;
    uint8_t seed;
};

// The block's bytes, and one byte past its end that must never be sent.
std::vector<uint8_t> BlockBytes(const TBlockSetup& setup)
{
    const auto size = static_cast<size_t>(setup.size);
    std::vector<uint8_t> bytes(size + 1, 0xFF);
    for (size_t i = 0; i < size; ++i) {
        const auto patterned = static_cast<uint8_t>((i * 7 + setup.seed) ^ (i >> 8));
        uint8_t& byte = bytes[i];
        switch (setup.fill % 4) {
        case 0: break;                                           // erased
        case 1: byte = patterned; break;                         // data everywhere
        case 2: byte = (i / 128) % 2 ? 0xFF : patterned; break;  // every other chunk
        case 3: byte = i == (setup.seed * 131u) % size ? 0x00 : 0xFF; break; // one byte
        }
    }
    bytes[size] = 0xA5;
    return bytes;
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

TTranscriptSlice FromNow() { return {ScriptedLine().Transcript(), ScriptedLine().Transcript().size()}; }

// The link step, as the version report runs it. Returns the HC's hardware major, or
// -1 when nothing answered.
int RunLink(TUpdater& updater, FuzzObserver& observer, TCOMPort& port, const TUpdateRequest& request)
{
    const TTranscriptSlice slice = FromNow();
    const size_t errorsBefore = observer.errors.size();
    const TUpdateResult result = updater.ReportVersion(request);
    const TLinkFacts facts{result.linked, result.identity.reply, result.identity.HardwareVersion(),
                           port.DeviceName, port.BaudRate, port.Enabled()};
    Judge("Link", JudgeLink(slice, facts), slice, result.linked);
    const bool told = observer.errors.size() == errorsBefore + 1 && observer.errors.back().message == Msg::NoHC;
    if (result.linked ? observer.errors.size() != errorsBefore : !told)
        Fail("Link", result.linked ? "an error shown on success" : "a failure without its message", slice);
    if (result.linked && (observer.linkedPorts.empty() || observer.linkedPorts.back() != port.DeviceName ||
                          result.portName != port.DeviceName))
        Fail("Link", "the port reported linked is not the one that answered", slice);
    if (result.linked != (result.outcome == TOutcome::Done))
        Fail("Link", "the outcome does not follow the link", slice);
    return result.linked ? result.identity.HardwareMajor() : -1;
}

// The erase pass the plan makes for a HC of `major` and an image that fits it (the
// program erase is the same for every hardware the loader knows).
bool RunErase(TPassRunner& passes, TCOMPort& port, int major, bool database)
{
    const TTranscriptSlice slice = FromNow();
    if (!database && !FlashLayout::ForHardware(major))
        major = 3;
    const TFlashLayout* layout = FlashLayout::ForHardware(major);
    const TUpdatePlan plan =
        PlanUpdate(major, 0x0207, {layout ? layout->flashSize : 0x100000, major, 0x0208}, {true});
    const auto expected = database ? DatabaseEraseCommands(major) : ProgramEraseCommands();
    const char* name = database ? "EraseDatabase" : "EraseProgram";
    if (expected.empty()) {
        // A hardware without a flash map: the plan refuses it and erases nothing.
        if (plan.Runs() || !plan.databaseErase.fullSegments.empty() || plan.databaseErase.topSegment)
            Fail(name, "a hardware without a flash map got a plan that erases", slice);
        return false;
    }
    const THCResult result = passes.Erase(database ? plan.databaseErase : plan.programErase);
    Judge(name, JudgePass(slice, expected, 0.5, result.Ok(), port.Enabled()), slice, result.Ok());
    if (!result.Ok() && result.step != THCStep::SelectSegment && result.step != THCStep::EraseSector)
        Fail(name, std::string("an erase failed at ") + StepName(result.step), slice);
    return result.Ok();
}

bool RunBlockWrite(TPassRunner& passes, TCOMPort& port, const TBlockSetup& setup)
{
    const TTranscriptSlice slice = FromNow();
    const std::vector<uint8_t> bytes = BlockBytes(setup);
    const TBlockWriteInput input{{bytes.begin(), bytes.end() - 1}, setup.segment, setup.offset};
    const int32_t sentBefore = passes.BytesSent();

    const bool ok = passes.WriteBlock(setup.segment, setup.offset, bytes.data(), setup.size).Ok();

    const TExpectedBlockWrite expected = ExpectBlockWrite(input);
    Judge("WriteBlock", JudgePass(slice, expected.commands, 2.0, ok, port.Enabled()), slice, ok);
    const auto padded = static_cast<int32_t>(expected.padded.size());
    if (ok && passes.BytesSent() != sentBefore + padded)
        Fail("WriteBlock", "success without every byte counted", slice);
    return ok;
}

int OpenDescriptors()
{
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

void RunUpdate(TUpdater& updater, FuzzObserver& observer, TCOMPort& port, TUpdateRequest request,
               const TFuzzImage& image, bool enforce)
{
    request.imagePath = image.path;
    request.enforceDatabase = enforce;
    const TTranscriptSlice slice{ScriptedLine().Transcript(), 0};
    const int before = OpenDescriptors();

    const TUpdateResult result = updater.Update(request);

    const TUpdateFacts facts{result.outcome, result.identity.HardwareVersion(), enforce, port.Enabled(),
                             OpenDescriptors() > before};
    Judge("Update", JudgeUpdate(slice.events, image, observer, facts), slice, facts.outcome == TOutcome::Done);
    if ((result.outcome == TOutcome::HCFailed) == result.failure.Ok())
        Fail("Update", "a failed update without its cause, or a cause without a failure", slice);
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
    FuzzObserver observer;
    observer.closeAfter = closeAfter;
    TCOMPort port;
    // The trace formats every byte read and written; a front end may always have one.
    port.SetTrace([](const std::string& line) { (void)line; });
    TUpdater updater(port, observer);
    TUpdateRequest request;
    request.autoDetectPort = portSetup & 1;
    request.portText = portText;
    request.cancel = &observer.cancel;
    THCProtocol protocol(port);
    protocol.SetCancel(&observer.cancel);
    TPassRunner passes(protocol, observer, {[&observer] { observer.SlowAdapterNotice(true); }});
    passes.StartProgress(total);

    // Without a link the passes use the first device, at the first rate.
    port.DeviceName = present1;
    port.BaudRate = 115200;
    const int hardware = hardwareByte % 4 == 3 ? hardwareByte : Hardwares[hardwareByte % 4];

    switch (what) {
    case 0: RunLink(updater, observer, port, request); break;
    case 1: RunErase(passes, port, hardware, false); break;
    case 2: RunErase(passes, port, hardware, true); break;
    case 3: RunBlockWrite(passes, port, block); break;
    case 4:
        if (const int major = RunLink(updater, observer, port, request);
            major >= 0 && RunErase(passes, port, major, false) && RunErase(passes, port, major, true))
            RunBlockWrite(passes, port, block);
        break;
    case 5: RunUpdate(updater, observer, port, request, FuzzImage(hardwareByte & 1 ? 4 : 3), portSetup & 0x10); break;
    }
    return 0;
}
