// The erase passes of an update plan, run against the simulated hand control.
#include "SimCoreFixture.h"

using namespace quorvel;

namespace {
// Runs a plan's erase passes against the simulator and compares the commands it recorded with
// lists built here. segmentErases gives the select and erase pair for each segment, both ends
// included, and planFor supplies the plan whose two erase lists go to passes.erase. The tests set
// the port with linkedTo instead of linking, so no identify command appears in the records.
std::vector<std::string> segmentErases(int from, int to)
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

// The plan for a HC of `major` and a fitting image, database enforced.
UpdatePlan planFor(int major)
{
    const FlashGeometry* layout = FlashLayout::forHardware(major);
    return planUpdate(major, 0x0207, {layout ? layout->flashSize : 0x100000, major, 0x0207}, {true});
}

TEST_F(SimCoreTest, ProgramEraseCoversSegmentsZeroToFive)
{
    startHC();
    linkedTo(255);
    ASSERT_TRUE(passes.erase(planFor(3).programErase));
    EXPECT_FALSE(port.isOpen());
    // The whole pass runs on one opening of the port, so "open" stands once, ahead of all twelve
    // commands.
    EXPECT_EQ(commandsSent(true), [] {
        auto x = segmentErases(0, 5);
        x.insert(x.begin(), "open");
        return x;
    }());
}

TEST_F(SimCoreTest, ARefusedEraseStopsThePassThere)
{
    startHC({"--fault", "wrong@E4"}); // segment 3 answers "1"
    linkedTo(255);
    const CommandResult result = passes.erase(planFor(3).programErase);
    EXPECT_EQ(result.step, HCStep::EraseSector);
    EXPECT_EQ(result.reason, HCFailure::EraseRefused);
    EXPECT_FALSE(port.isOpen());
    // The refused erase of segment 3 is itself recorded, but segment 4 is not even selected.
    EXPECT_EQ(commandsSent(), segmentErases(0, 3));
}

TEST_F(SimCoreTest, DatabaseEraseEndsWithTheTopSegmentsFourSectors)
{
    const struct {
        const char* hardware;
        int major;
        int lastFull;
        const char* top;
    } cases[] = {{"3.02", 3, 14, "S 0F"}, {"4.01", 4, 30, "S 1F"}, {"6.00", 6, 30, "S 1F"}};
    for (const auto& c : cases) {
        SimHC sim;
        ASSERT_TRUE(sim.start(ports.linkFor(30), {"--hardware", c.hardware}));
        linkedTo(30);
        EXPECT_TRUE(passes.erase(planFor(c.major).databaseErase)) << c.hardware;
        ASSERT_TRUE(sim.stop());
        std::vector<std::string> expected = segmentErases(6, c.lastFull);
        for (const char* e : {c.top, "E 4000", "E 9000", "E B000", "E E000"})
            expected.push_back(e);
        EXPECT_EQ(commandsOf(sim), expected) << c.hardware;
        // For 3.02 that is segments 6 to 14, 9 erases, plus 4 sectors: 13. For the other two it is
        // 25 + 4 = 29.
        EXPECT_EQ(sim.summary().integer("sectors_erased"), c.lastFull - 6 + 1 + 4) << c.hardware;
    }
}
} // namespace
