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
#include "link/SerialPort.h"
#include "FuzzImages.h"
#include "FuzzObserver.h"
#include "protocol/HCProtocol.h"
#include "update/PassRunner.h"
#include "link/PortNames.h"
#include "ProtocolOracle.h"
#include "ScriptedLine.h"
#include "UpdateOracle.h"
#include "update/Updater.h"
#include "VirtualClock.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

using namespace quorvel;

namespace {

class Input {
public:
    Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    uint8_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    uint16_t word()
    {
        const uint8_t low = byte();
        return static_cast<uint16_t>(low | byte() << 8);
    }
    const uint8_t* rest() const { return m_data + std::min(m_at, m_size); }
    size_t restSize() const { return m_at < m_size ? m_size - m_at : 0; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

constexpr int Hardwares[] = {3, 4, 6};
constexpr int32_t BlockSizes[] = {0, 1, 2, 3, 4, 6, 127, 128, 129, 130, 200, 256, 257, 1000, 32768, 65535, 65536};

struct BlockSetup {
    int32_t size;
    uint16_t offset;
    uint8_t segment;
    uint8_t fill;
    uint8_t seed;
};

// The block's bytes, and one byte past its end that must never be sent.
std::vector<uint8_t> blockBytes(const BlockSetup& setup)
{
    const auto size = static_cast<size_t>(setup.size);
    std::vector<uint8_t> bytes(size + 1, 0xFF);
    for (size_t i = 0; i < size; ++i) {
        const auto patterned = static_cast<uint8_t>((i * 7 + setup.seed) ^ (i >> 8));
        uint8_t& byte = bytes[i];
        switch (setup.fill % 4) {
        case 0:
            break; // erased
        case 1:
            byte = patterned;
            break; // data everywhere
        case 2:
            byte = (i / 128) % 2 ? 0xFF : patterned;
            break; // every other chunk
        case 3:
            byte = i == (setup.seed * 131u) % size ? 0x00 : 0xFF;
            break; // one byte
        }
    }
    bytes[size] = 0xA5;
    return bytes;
}

[[noreturn]] void fail(const char* procedure, const std::string& why, const TranscriptSlice& slice)
{
    std::fprintf(stderr, "\n%s: %s\n%s", procedure, why.c_str(), describeTranscript(slice).c_str());
    std::abort();
}

// QUORVEL_FUZZ_TRACE=1 prints every procedure's result and transcript, to see what
// an input (a seed, a crash) does.
const bool Tracing = std::getenv("QUORVEL_FUZZ_TRACE") != nullptr;

void judge(const char* procedure, const std::string& why, const TranscriptSlice& slice, bool result)
{
    if (!why.empty())
        fail(procedure, why, slice);
    if (Tracing)
        std::fprintf(stderr, "%s: %s\n%s", procedure, result ? "true" : "false", describeTranscript(slice).c_str());
}

TranscriptSlice fromNow() { return {scriptedLine().transcript(), scriptedLine().transcript().size()}; }

// The link step, as the version report runs it. Returns the HC's hardware major, or
// -1 when nothing answered.
int runLink(Updater& updater, FuzzObserver& observer, SerialPort& port, const UpdateRequest& request)
{
    const TranscriptSlice slice = fromNow();
    const size_t errorsBefore = observer.errors.size();
    const UpdateResult result = updater.reportVersion(request);
    const LinkFacts facts{result.linked,     result.identity.reply, result.identity.hardwareVersion(),
                          port.deviceName(), port.baudRate(),       port.isOpen()};
    judge("Link", judgeLink(slice, facts), slice, result.linked);
    const bool told = observer.errors.size() == errorsBefore + 1 && observer.errors.back().kind == ErrorKind::NoHC;
    if (result.linked ? observer.errors.size() != errorsBefore : !told)
        fail("Link", result.linked ? "an error shown on success" : "a failure without its message", slice);
    if (result.linked && (observer.linkedPorts.empty() || observer.linkedPorts.back() != port.deviceName() ||
                          result.portName != port.deviceName()))
        fail("Link", "the port reported linked is not the one that answered", slice);
    if (result.linked != (result.outcome == Outcome::Done))
        fail("Link", "the outcome does not follow the link", slice);
    return result.linked ? result.identity.hardwareMajor() : -1;
}

// The erase pass the plan makes for a HC of `major` and an image that fits it (the
// program erase is the same for every hardware the loader knows).
bool runErase(PassRunner& passes, SerialPort& port, int major, bool database)
{
    const TranscriptSlice slice = fromNow();
    if (!database && !FlashLayout::forHardware(major))
        major = 3;
    const FlashGeometry* layout = FlashLayout::forHardware(major);
    const UpdatePlan plan = planUpdate(major, 0x0207, {layout ? layout->flashSize : 0x100000, major, 0x0208}, {true});
    const auto expected = database ? databaseEraseCommands(major) : programEraseCommands();
    const char* name = database ? "EraseDatabase" : "EraseProgram";
    if (expected.empty()) {
        // A hardware without a flash map: the plan refuses it and erases nothing.
        if (plan.runs() || !plan.databaseErase.fullSegments.empty() || plan.databaseErase.topSegment)
            fail(name, "a hardware without a flash map got a plan that erases", slice);
        return false;
    }
    const CommandResult result = passes.erase(database ? plan.databaseErase : plan.programErase);
    judge(name, judgePass(slice, expected, 0.5, result.ok(), port.isOpen()), slice, result.ok());
    if (!result.ok() && result.step != HCStep::SelectSegment && result.step != HCStep::EraseSector)
        fail(name, std::string("an erase failed at ") + stepName(result.step), slice);
    return result.ok();
}

bool runBlockWrite(PassRunner& passes, SerialPort& port, const BlockSetup& setup)
{
    const TranscriptSlice slice = fromNow();
    const std::vector<uint8_t> bytes = blockBytes(setup);
    const BlockWriteInput input{{bytes.begin(), bytes.end() - 1}, setup.segment, setup.offset};
    const int32_t sentBefore = passes.bytesSent();

    const bool ok = passes.writeBlock(setup.segment, setup.offset, bytes.data(), setup.size).ok();

    const ExpectedBlockWrite expected = expectBlockWrite(input);
    judge("WriteBlock", judgePass(slice, expected.commands, 2.0, ok, port.isOpen()), slice, ok);
    const auto padded = static_cast<int32_t>(expected.padded.size());
    if (ok && passes.bytesSent() != sentBefore + padded)
        fail("WriteBlock", "success without every byte counted", slice);
    return ok;
}

int openDescriptors()
{
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

void runUpdate(Updater& updater, FuzzObserver& observer, SerialPort& port, UpdateRequest request,
               const FuzzImage& image, bool enforce)
{
    request.imagePath = image.path;
    request.enforceDatabase = enforce;
    const TranscriptSlice slice{scriptedLine().transcript(), 0};
    const int before = openDescriptors();

    const UpdateResult result = updater.update(request);

    const UpdateFacts facts{result.outcome, result.identity.hardwareVersion(), enforce, port.isOpen(),
                            openDescriptors() > before};
    judge("Update", judgeUpdate(slice.events, image, observer, facts), slice, facts.outcome == Outcome::Done);
    if ((result.outcome == Outcome::HCFailed) == result.failure.ok())
        fail("Update", "a failed update without its cause, or a cause without a failure", slice);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The port table never reaches the machine's devices or its /sys from here.
    PortNames::setRootsForTests("/nonexistent/quorvel-fuzz", "/nonexistent/quorvel-fuzz");
    fuzzImage(3); // made before the first input, so the descriptor count stays put
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input in(data, size);
    const int what = in.byte() % 6;
    const uint8_t hardwareByte = in.byte();
    const uint8_t portSetup = in.byte();
    const std::string present1 = "COM" + std::to_string(1 + in.byte() % 255);
    const std::string present2 = "COM" + std::to_string(1 + in.byte() % 255);
    std::string portText;
    for (int n = (portSetup >> 1) & 7; n > 0; --n)
        portText += static_cast<char>(in.byte());
    BlockSetup block{};
    const uint16_t sizeSelector = in.word();
    block.size = sizeSelector & 0x8000 ? BlockSizes[sizeSelector % std::size(BlockSizes)] : sizeSelector % 1025;
    block.offset = in.word();
    block.segment = in.byte();
    block.fill = in.byte();
    block.seed = in.byte();
    const int32_t total = in.byte() * 4096;
    const int closeAfter = in.byte();

    VirtualClock::reset();
    scriptedLine().reset(in.rest(), in.restSize(), {present1, present2});
    FuzzObserver observer;
    observer.closeAfter = closeAfter;
    SerialPort port;
    // The trace formats every byte read and written; a front end may always have one.
    port.setTrace([](const std::string& line) { (void)line; });
    Updater updater(port, observer);
    UpdateRequest request;
    request.autoDetectPort = portSetup & 1;
    request.portText = portText;
    request.cancel = &observer.cancel;
    HCProtocol protocol(port);
    protocol.setCancel(&observer.cancel);
    PassRunner passes(protocol, observer, {[&observer] { observer.slowAdapterNoticeChanged(true); }});
    passes.startProgress(total);

    // Without a link the passes use the first device, at the first rate, held as a
    // link leaves the device it found.
    port.holdDevice(present1, 115200);
    const int hardware = hardwareByte % 4 == 3 ? hardwareByte : Hardwares[hardwareByte % 4];

    switch (what) {
    case 0:
        runLink(updater, observer, port, request);
        break;
    case 1:
        runErase(passes, port, hardware, false);
        break;
    case 2:
        runErase(passes, port, hardware, true);
        break;
    case 3:
        runBlockWrite(passes, port, block);
        break;
    case 4:
        if (const int major = runLink(updater, observer, port, request);
            major >= 0 && runErase(passes, port, major, false) && runErase(passes, port, major, true))
            runBlockWrite(passes, port, block);
        break;
    case 5:
        runUpdate(updater, observer, port, request, fuzzImage(hardwareByte & 1 ? 4 : 3), portSetup & 0x10);
        break;
    }
    return 0;
}
