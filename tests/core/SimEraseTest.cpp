// Erasing the program and database sectors.
#include "SimCoreFixture.h"

namespace {
std::vector<std::string> SegmentErases(int from, int to)
{
    std::vector<std::string> out;
    char select[16];
    for (int s = from; s <= to; ++s) {
        std::snprintf(select, sizeof select, "S %02X", s);
        out.push_back(select);
        out.push_back("E C000");
    }
    return out;
}

TEST_F(SimCoreTest, ProgramEraseCoversSegmentsZeroToFive)
{
    StartHC();
    LinkedTo(255);
    ASSERT_TRUE(core.EraseProgramSectors());
    EXPECT_FALSE(port.Enabled());
    EXPECT_EQ(Commands(), SegmentErases(0, 5));
}

TEST_F(SimCoreTest, ARefusedEraseStopsThePassThere)
{
    StartHC({"--fault", "wrong@E4"}); // segment 3 answers "1"
    LinkedTo(255);
    EXPECT_FALSE(core.EraseProgramSectors());
    EXPECT_FALSE(port.Enabled());
    EXPECT_EQ(Commands(), SegmentErases(0, 3));
}

TEST_F(SimCoreTest, DatabaseEraseEndsWithTheTopSegmentsFourSectors)
{
    const struct {
        const char* hardware;
        uint16_t version;
        int lastFull;
        const char* top;
    } cases[] = {{"3.02", 0x0302, 14, "S 0F"}, {"4.01", 0x0401, 30, "S 1F"}, {"6.00", 0x0600, 30, "S 1F"}};
    for (const auto& c : cases) {
        SimHC sim;
        ASSERT_TRUE(sim.Start(ports.LinkFor(30), {"--hardware", c.hardware}));
        LinkedTo(30, 115200, c.version);
        EXPECT_TRUE(core.EraseDBSectors()) << c.hardware;
        ASSERT_TRUE(sim.Stop());
        std::vector<std::string> expected = SegmentErases(6, c.lastFull);
        for (const char* e : {c.top, "E 4000", "E 9000", "E B000", "E E000"})
            expected.push_back(e);
        std::vector<std::string> got;
        for (const SimEvent& e : sim.Record())
            if (e.kind == "cmd")
                got.push_back(e.text);
        EXPECT_EQ(got, expected) << c.hardware;
        EXPECT_EQ(sim.Summary().Int("sectors_erased"), c.lastFull - 6 + 1 + 4) << c.hardware;
    }
}

TEST_F(SimCoreTest, DatabaseEraseOfAnUnknownHardwareSendsNothing)
{
    StartHC({"--hardware", "5.00"});
    LinkedTo(255, 115200, 0x0500);
    EXPECT_FALSE(core.EraseDBSectors());
    EXPECT_TRUE(Commands(true).empty());
}
} // namespace
