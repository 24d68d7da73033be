// Programming one block into a segment, chunk by chunk.
#include "messages/Messages.h"
#include "SimCoreFixture.h"

#include <chrono>
#include <thread>

using namespace quorvel;

namespace {
using Bytes = std::vector<uint8_t>;

Bytes patterned(size_t count, uint8_t seed)
{
    Bytes b(count);
    for (size_t i = 0; i < count; ++i)
        b[i] = static_cast<uint8_t>((i * 7 + seed) % 251); // never a whole 0xFF chunk
    return b;
}

class BlockWrite : public SimCoreTest {
protected:
    // The simulator at COM255, and the port as the link leaves it there.
    void startLinkedHC(const std::vector<std::string>& options = {})
    {
        startHC(options);
        linkedTo(255);
    }

    CommandResult write(const Bytes& bytes, uint8_t segment, uint16_t offset)
    {
        return passes.writeBlock(segment, offset, bytes.data(), static_cast<int32_t>(bytes.size()));
    }

    // The flash as the simulator holds it after the loader is done.
    Bytes flashAt(uint32_t address, size_t count)
    {
        EXPECT_TRUE(hc.stop());
        Bytes flash = hc.flash();
        EXPECT_GE(flash.size(), address + count);
        return Bytes(flash.begin() + address, flash.begin() + address + static_cast<long>(count));
    }
};

TEST_F(BlockWrite, FourBytesAtOffsetEightAreAcknowledgedWithTheirSum)
{
    startLinkedHC();
    passes.startProgress(100);
    ASSERT_TRUE(write({0x08, 0xEF, 0x40, 0xF0}, 0, 8));
    EXPECT_EQ(passes.bytesSent(), 4);
    EXPECT_EQ(observer.statusHistory, std::vector<std::string>{"4.00%"});
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(flashAt(8, 4), (Bytes{0x08, 0xEF, 0x40, 0xF0}));
    EXPECT_EQ(commandsSent(true), (std::vector<std::string>{"open", "S 00", "P len=4 off=0008"}));
    auto data = eventsOfKind(hc.record(), "data");
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(data[0].text, "len=4 sum=0227");
}

TEST_F(BlockWrite, ASegmentIsWrittenAsTheBlockNamesIt)
{
    startLinkedHC();
    // Segment 99 goes on the wire as any other (this 1 MB HC then refuses it).
    const CommandResult result = write({1, 2}, 99, 0);
    EXPECT_FALSE(result);
    EXPECT_EQ(commandsSent(true), (std::vector<std::string>{"open", "S 63", "P len=2 off=0000"}));
}

TEST_F(BlockWrite, ChunksAreCutPaddedSkippedAndWrapped)
{
    startLinkedHC();
    // 200 bytes: chunks of 128 and 72, the second 128 further on.
    ASSERT_TRUE(write(patterned(200, 1), 1, 0x0100));
    // An odd length gets an erased byte appended.
    ASSERT_TRUE(write({0x12, 0x34, 0x56}, 1, 0x2000));
    // 256 bytes at 0xFF80: the second chunk wraps to 0x0000 of the same segment.
    ASSERT_TRUE(write(patterned(256, 2), 2, 0xFF80));
    // A blank middle chunk costs nothing.
    Bytes gap = patterned(384, 3);
    std::fill(gap.begin() + 128, gap.begin() + 256, 0xFF);
    ASSERT_TRUE(write(gap, 3, 0));

    EXPECT_EQ(commandsSent(),
              (std::vector<std::string>{"S 01", "P len=128 off=0100", "P len=72 off=0180", "S 01", "P len=4 off=2000",
                                        "S 02", "P len=128 off=FF80", "P len=128 off=0000", "S 03",
                                        "P len=128 off=0000", "P len=128 off=0100"}));
    ASSERT_TRUE(hc.stop());
    const Bytes flash = hc.flash();
    auto at = [&](uint32_t a, size_t n) { return Bytes(flash.begin() + a, flash.begin() + a + static_cast<long>(n)); };
    EXPECT_EQ(at(0x10100, 200), patterned(200, 1));
    EXPECT_EQ(at(0x12000, 4), (Bytes{0x12, 0x34, 0x56, 0xFF}));
    const Bytes wrapped = patterned(256, 2);
    EXPECT_EQ(at(0x2FF80, 128), Bytes(wrapped.begin(), wrapped.begin() + 128));
    EXPECT_EQ(at(0x20000, 128), Bytes(wrapped.begin() + 128, wrapped.end()));
    EXPECT_EQ(at(0x30000, 384), gap);
}

TEST_F(BlockWrite, ABlankBlockSendsOnlyTheSelectAndAdvancesTheProgress)
{
    startLinkedHC();
    passes.startProgress(0x58000);
    ASSERT_TRUE(write(Bytes(32768, 0xFF), 1, 0x8000));
    EXPECT_EQ(commandsSent(), std::vector<std::string>{"S 01"});
    EXPECT_EQ(passes.bytesSent(), 32768);
    ASSERT_EQ(observer.statuses.size(), 256u); // one per 128-byte step
    EXPECT_EQ(observer.statusHistory.front(), "0.04%");
    EXPECT_EQ(observer.status, "9.09%");
    EXPECT_EQ(observer.statuses.back().bytesSent, 32768);
    EXPECT_EQ(observer.statuses.back().totalBytes, 0x58000);
}

TEST_F(BlockWrite, StatusBytesDecideTheChunk)
{
    const struct {
        const char* fault;
        HCStep step;
        HCFailure reason;
    } cases[] = {
        {"noise@D1", HCStep::Checksum, HCFailure::None},              // stray bytes before the "P" are skipped
        {"C@D1", HCStep::ProgramData, HCFailure::ProgramRefused},     // the HC could not program it
        {"badsum@D1", HCStep::Checksum, HCFailure::ChecksumMismatch}, // the sum does not match what was sent
        {"short@D1", HCStep::Checksum, HCFailure::NoReply},           // "P" and one byte of the sum only
    };
    for (const auto& c : cases) {
        SimHC sim;
        ASSERT_TRUE(sim.start(ports.linkFor(20), {"--fault", c.fault}));
        linkedTo(20);
        const CommandResult result = write(patterned(64, 4), 0, 0x9000);
        EXPECT_EQ(result.reason, c.reason) << c.fault;
        EXPECT_EQ(result.step, c.step) << c.fault;
        EXPECT_FALSE(port.isOpen()) << c.fault;
        ASSERT_TRUE(sim.stop());
    }
}

TEST_F(BlockWrite, CancellingSendsNoFurtherCommandAndGivesUpAnAwaitedStatus)
{
    // Cancelled after the first chunk is acknowledged: its progress is the last. Or
    // while the first chunk's status is awaited (it comes 1.5 s late).
    for (const bool duringTheWait : {false, true}) {
        SimHC sim;
        ASSERT_TRUE(sim.start(ports.linkFor(20), duringTheWait ? std::vector<std::string>{"--fault", "late=1500@D1"}
                                                               : std::vector<std::string>{}));
        linkedTo(20);
        cancel = false;
        passes.startProgress(0x58000);
        observer.onStatus = [&](const Status& status) {
            if (status.bytesSent >= 128)
                cancel = true;
        };
        std::thread closer([&] {
            if (duringTheWait) {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                cancel = true;
            }
        });
        const CommandResult result = write(patterned(384, 5), 0, 0x8000);
        closer.join();
        EXPECT_EQ(result.reason, HCFailure::Cancelled) << duringTheWait;
        EXPECT_EQ(result.step, duringTheWait ? HCStep::ProgramData : HCStep::ProgramHeader) << duringTheWait;
        EXPECT_EQ(passes.bytesSent(), duringTheWait ? 0 : 128) << duringTheWait;
        EXPECT_FALSE(port.isOpen()) << duringTheWait;
        ASSERT_TRUE(sim.stop());
        EXPECT_EQ(commandsOf(sim), (std::vector<std::string>{"S 00", "P len=128 off=8000"})) << duringTheWait;
    }
}

TEST_F(BlockWrite, ALateStatusShowsTheSlowAdapterNoticeAndIsStillTaken)
{
    startLinkedHC({"--fault", "late=6500@D1"});
    EXPECT_TRUE(write(patterned(128, 6), 0, 0x8000));
    EXPECT_EQ(observer.noticeHistory, std::vector<bool>{true});
    // Only the link step hides it again.
    updater.reportVersion(request);
    EXPECT_EQ(observer.noticeHistory, (std::vector<bool>{true, false}));
}
} // namespace
