// The simulated hand control itself, driven through the loader's SerialPort: what it
// answers, at which rates, and what its flash does.
#include "HCSimFixture.h"

#include "link/PortNames.h"
#include "SimOptions.h"

#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quorvel;

namespace {

// One simulator set to 38400 is opened at four rates, and only the matching one gets the
// seven-byte identity. Versions travel minor number first: 4.01 comes back as 01 04, 5.3 as 03 05
// and 1.10 as 0A 01, so the 10 in 1.10 is a minor of ten.
TEST_F(HCSimTest, AnswersIdentifyOnlyAtItsOwnRate)
{
    ASSERT_TRUE(hc.start(link(), {"--baud", "38400", "--hardware", "4.01", "--firmware", "5.3", "--database", "1.10"}));
    for (int32_t baud : {115200, 9600, 38400, 57600}) {
        auto line = openLine(baud);
        const Bytes reply = line->exchange(Cmd::identify(), 7, 300);
        if (baud == 38400)
            EXPECT_EQ(reply, (Bytes{0x00, 0x01, 0x04, 0x03, 0x05, 0x0A, 0x01}));
        else
            EXPECT_TRUE(reply.empty()) << baud;
    }
    ASSERT_TRUE(hc.stop());

    const auto record = hc.record();
    const auto ignored = eventsOfKind(record, "ignored");
    // This must be an ASSERT: the lines below index the vector and would read past its end if
    // events were lacking.
    ASSERT_EQ(ignored.size(), 3u);
    EXPECT_EQ(ignored[0].baud, 115200);
    EXPECT_EQ(ignored[1].baud, 9600);
    EXPECT_EQ(ignored[2].baud, 57600);
    for (const auto& event : ignored)
        EXPECT_EQ(event.bytes, Bytes{'I'});
    const auto summary = hc.summary();
    EXPECT_EQ(summary.integer("opens"), 4);
    EXPECT_EQ(summary.integer("commands.I"), 1);
    EXPECT_EQ(summary.integer("ignored_bytes"), 3);
    EXPECT_EQ(summary.integer("baud"), 38400);
}

TEST_F(HCSimTest, ShortIdentityReplyStopsWhereAsked)
{
    ASSERT_TRUE(hc.start(link(), {"--short-reply", "5"}));
    auto line = openLine();
    // The full default identity ends in 07 02; asked to stop after five bytes, the simulator
    // leaves those two out. The exchange still asks for seven, so it ends by running out its 300
    // ms.
    EXPECT_EQ(line->exchange(Cmd::identify(), 7, 300), (Bytes{0x00, 0x02, 0x03, 0x0C, 0x04}));
}

TEST_F(HCSimTest, CountsEveryOpenOfThePortAsAPass)
{
    ASSERT_TRUE(hc.start(link()));
    constexpr int passes = 1000; // more than a whole update's
    int answered = 0;
    for (int i = 0; i < passes; ++i) {
        // The line lives for one pass only: its destructor closes the port, so the next pass is a
        // fresh open.
        SimLine line(link());
        if (line.exchange(Cmd::identify(), 7).size() == 7)
            ++answered;
    }
    EXPECT_EQ(answered, passes);
    ASSERT_TRUE(hc.stop());
    EXPECT_EQ(hc.summary().integer("opens"), passes);
    EXPECT_EQ(eventsOfKind(hc.record(), "open").size(), static_cast<size_t>(passes));
}

TEST_F(HCSimTest, ReachableThroughThePortTableAndGoneAfterStop)
{
    ASSERT_TRUE(hc.start(ports.linkFor(7)));
    SimLine line("COM7");
    ASSERT_TRUE(line.isOpen());
    EXPECT_EQ(line.exchange(Cmd::identify(), 7).size(), 7u);
    line.port.close();
    ASSERT_TRUE(hc.stop());
    struct stat info {};
    // lstat looks at the link itself. stat would follow it and also fail on a link left dangling,
    // hiding the very leftover this checks for.
    EXPECT_NE(lstat(ports.linkFor(7).c_str(), &info), 0) << "the link outlived the simulator";
}

// A chunk is accepted when none of its bytes has a bit that the flash byte lacks: 0x0C over 0x3C
// passes (0x3C & 0x0C is 0x0C), while 0x0D over 0x0C asks for bit 0 back and gets 'C' instead of a
// status.
TEST_F(HCSimTest, ProgrammingOnlyClearsBits)
{
    ASSERT_TRUE(hc.start(link()));
    auto line = openLine();
    ASSERT_EQ(line->exchange(Cmd::select(5), 1), Bytes{'S'});

    const Bytes first = {0xF0, 0x3C, 0xFF, 0x81};
    const Bytes fewerBits = {0x30, 0x0C, 0x7E, 0x01}; // clears more, raises none
    const Bytes raisesOne = {0x30, 0x0D, 0x7E, 0x01}; // 0x0C -> 0x0D needs an erase
    EXPECT_EQ(program(*line, 0x0100, first), Cmd::goodStatus(first));
    EXPECT_EQ(program(*line, 0x0100, fewerBits), Cmd::goodStatus(fewerBits));
    EXPECT_EQ(program(*line, 0x0100, raisesOne, 1), Bytes{'C'});

    const auto flash = flashNow();
    // Segments are 64 KB, so offset 0x0100 of segment 5 is 0x50100 in the dump.
    const uint32_t at = 5 * 0x10000 + 0x0100;
    EXPECT_EQ(Bytes(flash.begin() + at, flash.begin() + at + 4), fewerBits);
    EXPECT_TRUE(allBlank(flash, at + 4, 0x100));
    ASSERT_TRUE(hc.stop());
    EXPECT_EQ(hc.summary().integer("chunks_programmed"), 2);
}

TEST_F(HCSimTest, BootCodeSurvivesAnEraseOfSegmentZero)
{
    ASSERT_TRUE(hc.start(link()));
    auto line = openLine();
    ASSERT_EQ(line->exchange(Cmd::select(0), 1), Bytes{'S'});
    // What the loader puts into the boot block's erased start, and program data above it.
    const Bytes entry = {0x00, 0xEF, 0x50, 0xF0};
    EXPECT_EQ(program(*line, 0x0000, entry), Cmd::goodStatus(entry));
    EXPECT_EQ(program(*line, 0x8000, filled(128, 0x12)), Cmd::goodStatus(filled(128, 0x12)));
    EXPECT_EQ(program(*line, 0xFF80, filled(128, 0x34)), Cmd::goodStatus(filled(128, 0x34)));
    const auto before = flashNow();
    // The range 0x50 to 0x7FFF lies above the entry bytes and is not programmed by this test. Were
    // it blank, the comparison after the erase would prove nothing about boot code, so the test
    // ends here.
    ASSERT_FALSE(allBlank(before, 0x50, 0x7FB0)) << "no boot code to protect";

    EXPECT_EQ(line->exchange(Cmd::erase(0xC000), 2), (Bytes{'E', '0'}));
    const auto after = flashNow();
    // The lower 32 KB must match byte for byte, the entry bytes included, while the upper 32 KB is
    // erased. The record still names the whole segment: offset 0000, size 10000.
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + 0x8000, after.begin()));
    EXPECT_TRUE(allBlank(after, 0x8000, 0x8000));
    EXPECT_EQ(before[0x10000], after[0x10000]); // segment 1 untouched

    ASSERT_TRUE(hc.stop());
    const auto erases = eventsOfKind(hc.record(), "erase");
    ASSERT_EQ(erases.size(), 1u);
    EXPECT_EQ(erases[0].text, "seg=00 off=0000 size=10000");
}

// The top segment's four sectors, and a full segment below it, for both flash sizes.
TEST_F(HCSimTest, TopSegmentHasFourSectors)
{
    struct Sector {
        uint16_t loaderOffset; // the offset the loader erases it by
        uint32_t start, size;
    };
    // The four rows tile the 64 KB segment without gaps, and each loader offset lies inside its
    // own row: 0x9000 falls in 0x8000 to 0x9FFF.
    const Sector sectors[] = {
        {0x4000, 0x0000, 0x8000},
        {0x9000, 0x8000, 0x2000},
        {0xB000, 0xA000, 0x2000},
        {0xE000, 0xC000, 0x4000},
    };
    for (const char* hardware : {"3.02", "6.00"}) {
        SCOPED_TRACE(hardware);
        SimHC sim;
        ASSERT_TRUE(sim.start(link(), {"--hardware", hardware}));
        // Hardware 3.02 has sixteen segments (1 MB) and 6.00 has thirty-two (2 MB), so the top one
        // is 0x0F or 0x1F.
        const uint8_t top = hardware[0] == '3' ? 0x0F : 0x1F;
        SimLine line(link());

        // A pair of marker bytes at both ends of every sector of the top segment.
        auto markAll = [&] {
            ASSERT_EQ(line.exchange(Cmd::select(top), 1), Bytes{'S'});
            // Marking everything again before each erase works because sectors still holding 00
            // take 00 once more without raising a bit. The status of two zero bytes is 'P' with a
            // sum of 0.
            for (const auto& sector : sectors)
                for (uint32_t at : {sector.start, sector.start + sector.size - 2})
                    ASSERT_EQ(program(line, static_cast<uint16_t>(at), {0x00, 0x00}), (Bytes{'P', 0, 0}));
        };
        // Any offset inside a sector names it: its first, the loader's, its last.
        for (const auto& erased : sectors) {
            for (uint32_t offset : {erased.start, uint32_t{erased.loaderOffset}, erased.start + erased.size - 1}) {
                SCOPED_TRACE(offset);
                markAll();
                EXPECT_EQ(line.exchange(Cmd::erase(static_cast<uint16_t>(offset)), 2), (Bytes{'E', '0'}));
                ASSERT_TRUE(sim.dumpNow());
                const auto flash = sim.flash();
                const uint32_t base = top * 0x10000u;
                for (const auto& sector : sectors) {
                    // Identity is compared by address, which holds because both loops take
                    // references into the same array; a copy in either would never match.
                    const uint8_t expected = (&sector == &erased) ? 0xFF : 0x00;
                    EXPECT_EQ(flash.at(base + sector.start), expected) << sector.start;
                    EXPECT_EQ(flash.at(base + sector.start + sector.size - 1), expected) << sector.start;
                }
            }
        }

        // Below the top every segment is one 64 KB sector.
        ASSERT_EQ(line.exchange(Cmd::select(static_cast<uint8_t>(top - 1)), 1), Bytes{'S'});
        // The marker is at offset 0 but the erase names 0xC000: in a segment with a single sector,
        // that still clears it.
        ASSERT_EQ(program(line, 0x0000, {0x00, 0x00}), (Bytes{'P', 0, 0}));
        EXPECT_EQ(line.exchange(Cmd::erase(0xC000), 2), (Bytes{'E', '0'}));
        // And there is nothing above the top.
        ASSERT_EQ(line.exchange(Cmd::select(static_cast<uint8_t>(top + 1)), 1), Bytes{'S'});
        EXPECT_EQ(line.exchange(Cmd::erase(0xC000), 2), (Bytes{'E', '1'}));
        line.port.close();

        ASSERT_TRUE(sim.stop());
        const auto flash = sim.flash();
        EXPECT_EQ(flash.size(), (top + 1u) * 0x10000u);
        EXPECT_EQ(flash.at((top - 1u) * 0x10000u), 0xFF);
        std::vector<std::string> sizes;
        for (const auto& event : eventsOfKind(sim.record(), "erase"))
            sizes.push_back(event.text.substr(event.text.find("size=")));
        // Three offsets per sector give three equal sizes in a row, twelve in all, and the segment
        // below adds 10000. The refused erase above the top leaves no event.
        EXPECT_EQ(sizes, (std::vector<std::string>{"size=8000", "size=8000", "size=8000", "size=2000", "size=2000",
                                                   "size=2000", "size=2000", "size=2000", "size=2000", "size=4000",
                                                   "size=4000", "size=4000", "size=10000"}));
    }
}

// Commands a real HC refuses, each followed by an identify to show the HC is back to
// waiting for a command rather than stuck in the middle of one.
TEST_F(HCSimTest, RefusesWhatTheDeviceWouldRefuse)
{
    struct Step {
        Bytes send;
        Bytes expect;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    // The flash here has sixteen segments, so 0x10 is the first beyond it. A chunk with a bad
    // place gets 'P' for its header and 'C' only after its data (0xFFC0 plus 128 is 0x10040, past
    // the end); a bad length gets 'C' straight after the header, with no data sent.
    const Case cases[] = {
        {"erase beyond the flash", {{Cmd::select(0x10), {'S'}}, {Cmd::erase(0xC000), {'E', '1'}}}},
        {"program beyond the flash", {{Cmd::select(0x10), {'S'}}, {Cmd::header(4, 0), {'P'}}, {filled(4, 0), {'C'}}}},
        {"chunk past the segment's end",
         {{Cmd::select(2), {'S'}}, {Cmd::header(128, 0xFFC0), {'P'}}, {filled(128, 0), {'C'}}}},
        {"empty chunk", {{Cmd::header(0, 0x8000), {'C'}}}},
        {"chunk over 128 bytes", {{Cmd::header(130, 0x8000), {'C'}}}},
        {"odd chunk length", {{Cmd::header(3, 0x8000), {'C'}}}},
        {"unknown command byte", {{{0x7A}, {}}}},
    };
    ASSERT_TRUE(hc.start(link()));
    const Bytes identity = {0x00, 0x02, 0x03, 0x0C, 0x04, 0x07, 0x02};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto line = openLine();
        // One byte more than expected is asked for, so a surplus reply would show; each step
        // therefore waits out its 150 ms.
        for (const auto& step : c.steps)
            EXPECT_EQ(line->exchange(step.send, step.expect.size() + 1, 150), step.expect);
        EXPECT_EQ(line->exchange(Cmd::identify(), 7), identity);
    }
    ASSERT_TRUE(hc.stop());
    EXPECT_EQ(hc.summary().integer("chunks_programmed"), 0);
    EXPECT_TRUE(allBlank(hc.flash(), 0x20000, 0x10000));
}

TEST_F(HCSimTest, StartsFromAGivenFlashAndRefusesAWrongSize)
{
    TempFolder files;
    // 0x100000 bytes is the 1 MB flash of the default hardware. Hardware 4.00 wants 2097152 bytes,
    // so the same file is refused further down.
    std::vector<uint8_t> contents(0x100000);
    for (size_t i = 0; i < contents.size(); ++i)
        contents[i] = static_cast<uint8_t>(i * 7);
    {
        std::FILE* file = std::fopen((files / "in.bin").c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(contents.data(), 1, contents.size(), file);
        std::fclose(file);
    }
    ASSERT_TRUE(hc.start(link(), {"--flash-in", files / "in.bin"}));
    EXPECT_EQ(flashNow(), contents);

    SimHC wrongSize;
    const auto started =
        wrongSize.start(files / "other-link", {"--hardware", "4.00", "--flash-in", files / "in.bin"}, 2000);
    EXPECT_FALSE(started);
    EXPECT_NE(wrongSize.complaints().find("2097152"), std::string::npos) << wrongSize.complaints();
}

// Started without --link, the simulator publishes itself where the loader's COM255
// leads, whatever XDG_RUNTIME_DIR holds: a relative or empty value is no place.
TEST(HCSimDefaultLink, IsTheLoadersCOM255)
{
    const passwd* user = getpwuid(getuid());
    ASSERT_NE(user, nullptr);
    const std::string perUser = std::string("/tmp/quorvel-hc-") + user->pw_name;
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    // The value is copied because the pointer from getenv may no longer be good after setenv;
    // afterwards saved only tells whether the variable was set.
    const std::string restore = saved ? saved : "";
    const struct {
        const char* runtimeDir; // null: unset
        std::string expected;
    } cases[] = {
        {"/run/user/4242", "/run/user/4242/quorvel-hc"},
        {nullptr, perUser},
        {"", perUser},
        {"run/user/4242", perUser},
    };
    PortNames::setRootsForTests("", ""); // the real table, as the loader has it
    for (const auto& c : cases) {
        SCOPED_TRACE(c.runtimeDir ? c.runtimeDir : "(unset)");
        if (c.runtimeDir)
            setenv("XDG_RUNTIME_DIR", c.runtimeDir, 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
        // Both sides work out the path from the environment at the time of the call, and must
        // agree, or a loader opening COM255 would miss the simulator.
        EXPECT_EQ(defaultLinkPath(), c.expected);
        EXPECT_EQ(PortNames::devicePath("COM255"), c.expected);
    }
    if (saved)
        setenv("XDG_RUNTIME_DIR", restore.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
}

} // namespace
