// Programming one block into a segment, chunk by chunk.
#include "Messages.h"
#include "SimCoreFixture.h"

#include <chrono>
#include <thread>

namespace {
using Bytes = std::vector<uint8_t>;

Bytes Patterned(size_t count, uint8_t seed)
{
    Bytes b(count);
    for (size_t i = 0; i < count; ++i)
        b[i] = static_cast<uint8_t>((i * 7 + seed) % 251); // never a whole 0xFF chunk
    return b;
}

class BlockWrite : public SimCoreTest {
protected:
    void SetUp() override { LinkedTo(255); }

    THCResult Write(const Bytes& bytes, uint8_t segment, uint16_t offset)
    {
        return passes.WriteBlock(segment, offset, bytes.data(), static_cast<int32_t>(bytes.size()));
    }

    // The flash as the simulator holds it after the loader is done.
    Bytes FlashAt(uint32_t address, size_t count)
    {
        EXPECT_TRUE(hc.Stop());
        Bytes flash = hc.Flash();
        EXPECT_GE(flash.size(), address + count);
        return Bytes(flash.begin() + address, flash.begin() + address + static_cast<long>(count));
    }
};

TEST_F(BlockWrite, FourBytesAtOffsetEightAreAcknowledgedWithTheirSum)
{
    StartHC();
    passes.StartProgress(100);
    ASSERT_TRUE(Write({0x08, 0xEF, 0x40, 0xF0}, 0, 8));
    EXPECT_EQ(passes.BytesSent(), 4);
    EXPECT_EQ(observer.statusHistory, std::vector<std::string>{"4.00%"});
    EXPECT_FALSE(port.Enabled());
    EXPECT_EQ(FlashAt(8, 4), (Bytes{0x08, 0xEF, 0x40, 0xF0}));
    EXPECT_EQ(Commands(true), (std::vector<std::string>{"open", "S 00", "P len=4 off=0008"}));
    auto data = EventsOfKind(hc.Record(), "data");
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(data[0].text, "len=4 sum=0227");
}

TEST_F(BlockWrite, ASegmentIsWrittenAsTheBlockNamesIt)
{
    StartHC();
    // Segment 99 goes on the wire as any other (this 1 MB HC then refuses it).
    const THCResult result = Write({1, 2}, 99, 0);
    EXPECT_FALSE(result);
    EXPECT_EQ(Commands(true), (std::vector<std::string>{"open", "S 63", "P len=2 off=0000"}));
}

TEST_F(BlockWrite, ChunksAreCutPaddedSkippedAndWrapped)
{
    StartHC();
    // 200 bytes: chunks of 128 and 72, the second 128 further on.
    ASSERT_TRUE(Write(Patterned(200, 1), 1, 0x0100));
    // An odd length gets an erased byte appended.
    ASSERT_TRUE(Write({0x12, 0x34, 0x56}, 1, 0x2000));
    // 256 bytes at 0xFF80: the second chunk wraps to 0x0000 of the same segment.
    ASSERT_TRUE(Write(Patterned(256, 2), 2, 0xFF80));
    // A blank middle chunk costs nothing.
    Bytes gap = Patterned(384, 3);
    std::fill(gap.begin() + 128, gap.begin() + 256, 0xFF);
    ASSERT_TRUE(Write(gap, 3, 0));

    EXPECT_EQ(Commands(), (std::vector<std::string>{
                              "S 01", "P len=128 off=0100", "P len=72 off=0180",
                              "S 01", "P len=4 off=2000",
                              "S 02", "P len=128 off=FF80", "P len=128 off=0000",
                              "S 03", "P len=128 off=0000", "P len=128 off=0100"}));
    ASSERT_TRUE(hc.Stop());
    const Bytes flash = hc.Flash();
    auto at = [&](uint32_t a, size_t n) { return Bytes(flash.begin() + a, flash.begin() + a + static_cast<long>(n)); };
    EXPECT_EQ(at(0x10100, 200), Patterned(200, 1));
    EXPECT_EQ(at(0x12000, 4), (Bytes{0x12, 0x34, 0x56, 0xFF}));
    const Bytes wrapped = Patterned(256, 2);
    EXPECT_EQ(at(0x2FF80, 128), Bytes(wrapped.begin(), wrapped.begin() + 128));
    EXPECT_EQ(at(0x20000, 128), Bytes(wrapped.begin() + 128, wrapped.end()));
    EXPECT_EQ(at(0x30000, 384), gap);
}

TEST_F(BlockWrite, ABlankBlockSendsOnlyTheSelectAndAdvancesTheProgress)
{
    StartHC();
    passes.StartProgress(0x58000);
    ASSERT_TRUE(Write(Bytes(32768, 0xFF), 1, 0x8000));
    EXPECT_EQ(Commands(), std::vector<std::string>{"S 01"});
    EXPECT_EQ(passes.BytesSent(), 32768);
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
        THCStep step;
        THCFailure reason;
    } cases[] = {
        {"noise@D1", THCStep::Checksum, THCFailure::None},              // stray bytes before the "P" are skipped
        {"C@D1", THCStep::ProgramData, THCFailure::ProgramRefused},     // the HC could not program it
        {"badsum@D1", THCStep::Checksum, THCFailure::ChecksumMismatch}, // the sum does not match what was sent
        {"short@D1", THCStep::Checksum, THCFailure::NoReply},           // "P" and one byte of the sum only
    };
    for (const auto& c : cases) {
        SimHC sim;
        ASSERT_TRUE(sim.Start(ports.LinkFor(20), {"--fault", c.fault}));
        LinkedTo(20);
        const THCResult result = Write(Patterned(64, 4), 0, 0x9000);
        EXPECT_EQ(result.reason, c.reason) << c.fault;
        EXPECT_EQ(result.step, c.step) << c.fault;
        EXPECT_FALSE(port.Enabled()) << c.fault;
        ASSERT_TRUE(sim.Stop());
    }
}

TEST_F(BlockWrite, CancellingSendsNoFurtherCommandAndGivesUpAnAwaitedStatus)
{
    // Cancelled after the first chunk is acknowledged: its progress is the last. Or
    // while the first chunk's status is awaited (it comes 1.5 s late).
    for (const bool duringTheWait : {false, true}) {
        SimHC sim;
        ASSERT_TRUE(sim.Start(ports.LinkFor(20), duringTheWait ? std::vector<std::string>{"--fault", "late=1500@D1"}
                                                               : std::vector<std::string>{}));
        LinkedTo(20);
        cancel = false;
        passes.StartProgress(0x58000);
        observer.onStatus = [&](const TStatus& status) {
            if (status.bytesSent >= 128)
                cancel = true;
        };
        std::thread closer([&] {
            if (duringTheWait) {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                cancel = true;
            }
        });
        const THCResult result = Write(Patterned(384, 5), 0, 0x8000);
        closer.join();
        EXPECT_EQ(result.reason, THCFailure::Cancelled) << duringTheWait;
        EXPECT_EQ(result.step, duringTheWait ? THCStep::ProgramData : THCStep::ProgramHeader) << duringTheWait;
        EXPECT_EQ(passes.BytesSent(), duringTheWait ? 0 : 128) << duringTheWait;
        EXPECT_FALSE(port.Enabled()) << duringTheWait;
        ASSERT_TRUE(sim.Stop());
        EXPECT_EQ(CommandsOf(sim), (std::vector<std::string>{"S 00", "P len=128 off=8000"})) << duringTheWait;
    }
}

TEST_F(BlockWrite, ALateStatusShowsTheSlowAdapterNoticeAndIsStillTaken)
{
    StartHC({"--fault", "late=6500@D1"});
    EXPECT_TRUE(Write(Patterned(128, 6), 0, 0x8000));
    EXPECT_EQ(observer.noticeHistory, std::vector<bool>{true});
    // Only the link step hides it again.
    updater.ReportVersion(request);
    EXPECT_EQ(observer.noticeHistory, (std::vector<bool>{true, false}));
}
} // namespace
