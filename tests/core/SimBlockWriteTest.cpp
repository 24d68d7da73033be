// Programming one buffer into a segment, chunk by chunk.
#include "Messages.h"
#include "SimCoreFixture.h"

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
    core.TotalBytes = 100;
    SetBuffer({0x08, 0xEF, 0x40, 0xF0}, 0, 8);
    ASSERT_TRUE(core.WriteBufferedData());
    EXPECT_EQ(core.BytesSent, 4);
    EXPECT_EQ(window.prompt, "4.00%");
    EXPECT_FALSE(port.Enabled());
    EXPECT_EQ(FlashAt(8, 4), (Bytes{0x08, 0xEF, 0x40, 0xF0}));
    EXPECT_EQ(Commands(true), (std::vector<std::string>{"open", "S 00", "P len=4 off=0008"}));
    auto data = EventsOfKind(hc.Record(), "data");
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(data[0].text, "len=4 sum=0227");
}

TEST_F(BlockWrite, NothingToWriteOpensNothing)
{
    StartHC();
    SetBuffer({}, 0, 0);
    EXPECT_TRUE(core.WriteBufferedData());
    SetBuffer({1, 2}, 100, 0);
    EXPECT_TRUE(core.WriteBufferedData());
    EXPECT_TRUE(Commands(true).empty());
    // Segment 99 is written as any other (this 1 MB HC then refuses it).
    SetBuffer({1, 2}, 99, 0);
    EXPECT_FALSE(core.WriteBufferedData());
    EXPECT_EQ(Commands(true), (std::vector<std::string>{"open", "S 63", "P len=2 off=0000"}));
}

TEST_F(BlockWrite, ChunksAreCutPaddedSkippedAndWrapped)
{
    StartHC();
    // 200 bytes: chunks of 128 and 72, the second 128 further on.
    SetBuffer(Patterned(200, 1), 1, 0x0100);
    ASSERT_TRUE(core.WriteBufferedData());
    // An odd length gets an erased byte appended.
    SetBuffer({0x12, 0x34, 0x56}, 1, 0x2000);
    ASSERT_TRUE(core.WriteBufferedData());
    EXPECT_EQ(core.BufferIndex, 4);
    // 256 bytes at 0xFF80: the second chunk wraps to 0x0000 of the same segment.
    SetBuffer(Patterned(256, 2), 2, 0xFF80);
    ASSERT_TRUE(core.WriteBufferedData());
    // A blank middle chunk costs nothing.
    Bytes gap = Patterned(384, 3);
    std::fill(gap.begin() + 128, gap.begin() + 256, 0xFF);
    SetBuffer(gap, 3, 0);
    ASSERT_TRUE(core.WriteBufferedData());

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
    core.TotalBytes = 0x58000;
    SetBuffer(Bytes(32768, 0xFF), 1, 0x8000);
    ASSERT_TRUE(core.WriteBufferedData());
    EXPECT_EQ(Commands(), std::vector<std::string>{"S 01"});
    EXPECT_EQ(core.BytesSent, 32768);
    EXPECT_EQ(window.promptHistory.size(), 256u); // one percentage per 128-byte step
    EXPECT_EQ(window.promptHistory.front(), "0.04%");
    EXPECT_EQ(window.prompt, "9.09%");
}

TEST_F(BlockWrite, StatusBytesDecideTheChunk)
{
    const struct {
        const char* fault;
        bool accepted;
    } cases[] = {
        {"noise@D1", true},   // stray bytes before the "P" are skipped
        {"C@D1", false},      // the HC could not program it
        {"badsum@D1", false}, // the sum does not match what was sent
        {"short@D1", false},  // "P" and one byte of the sum only
    };
    for (const auto& c : cases) {
        SimHC sim;
        ASSERT_TRUE(sim.Start(ports.LinkFor(20), {"--fault", c.fault}));
        LinkedTo(20);
        SetBuffer(Patterned(64, 4), 0, 0x9000);
        EXPECT_EQ(core.WriteBufferedData(), c.accepted) << c.fault;
        EXPECT_FALSE(port.Enabled()) << c.fault;
        ASSERT_TRUE(sim.Stop());
    }
}

TEST_F(BlockWrite, ClosingTheWindowSendsNoFurtherCommand)
{
    StartHC();
    SetBuffer(Patterned(384, 5), 0, 0x8000);
    window.onProcessMessages = [&] {
        if (core.BytesSent >= 128)
            core.FormClose();
    };
    EXPECT_FALSE(core.WriteBufferedData());
    EXPECT_TRUE(core.Quit);
    EXPECT_EQ(core.BytesSent, 128); // the first chunk counted, the second never begun
    EXPECT_EQ(Commands(), (std::vector<std::string>{"S 00", "P len=128 off=8000"}));
}

TEST_F(BlockWrite, ALateStatusShowsTheSlowAdapterNoticeAndIsStillTaken)
{
    StartHC({"--fault", "late=6500@D1"});
    SetBuffer(Patterned(128, 6), 0, 0x8000);
    EXPECT_TRUE(core.WriteBufferedData());
    EXPECT_TRUE(window.poorPortVisible);
    EXPECT_EQ(window.poorPortHistory, std::vector<bool>{true});
    // Only the link step hides it again.
    core.LinkToHC();
    EXPECT_FALSE(window.poorPortVisible);
}
} // namespace
