// The simulated hand control itself, driven through the loader's TCOMPort: what it
// answers, at which rates, and what its flash does.
#include "HCSimFixture.h"

#include "PortNames.h"
#include "SimOptions.h"

#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST_F(HCSimTest, AnswersIdentifyOnlyAtItsOwnRate)
{
    ASSERT_TRUE(hc.Start(Link(), {"--baud", "38400", "--hardware", "4.01", "--firmware",
                                  "5.3", "--database", "1.10"}));
    for (int32_t baud : {115200, 9600, 38400, 57600}) {
        auto line = Line(baud);
        const Bytes reply = line->Exchange(Cmd::Identify(), 7, 300);
        if (baud == 38400)
            EXPECT_EQ(reply, (Bytes{0x00, 0x01, 0x04, 0x03, 0x05, 0x0A, 0x01}));
        else
            EXPECT_TRUE(reply.empty()) << baud;
    }
    ASSERT_TRUE(hc.Stop());

    const auto record = hc.Record();
    const auto ignored = EventsOfKind(record, "ignored");
    ASSERT_EQ(ignored.size(), 3u);
    EXPECT_EQ(ignored[0].baud, 115200);
    EXPECT_EQ(ignored[1].baud, 9600);
    EXPECT_EQ(ignored[2].baud, 57600);
    for (const auto& event : ignored)
        EXPECT_EQ(event.bytes, Bytes{'I'});
    const auto summary = hc.Summary();
    EXPECT_EQ(summary.Int("opens"), 4);
    EXPECT_EQ(summary.Int("commands.I"), 1);
    EXPECT_EQ(summary.Int("ignored_bytes"), 3);
    EXPECT_EQ(summary.Int("baud"), 38400);
}

TEST_F(HCSimTest, ShortIdentityReplyStopsWhereAsked)
{
    ASSERT_TRUE(hc.Start(Link(), {"--short-reply", "5"}));
    auto line = Line();
    EXPECT_EQ(line->Exchange(Cmd::Identify(), 7, 300), (Bytes{0x00, 0x02, 0x03, 0x0C, 0x04}));
}

TEST_F(HCSimTest, CountsEveryOpenOfThePortAsAPass)
{
    ASSERT_TRUE(hc.Start(Link()));
    constexpr int passes = 1000; // more than a whole update's
    int answered = 0;
    for (int i = 0; i < passes; ++i) {
        SimLine line(Link());
        if (line.Exchange(Cmd::Identify(), 7).size() == 7)
            ++answered;
    }
    EXPECT_EQ(answered, passes);
    ASSERT_TRUE(hc.Stop());
    EXPECT_EQ(hc.Summary().Int("opens"), passes);
    EXPECT_EQ(EventsOfKind(hc.Record(), "open").size(), static_cast<size_t>(passes));
}

TEST_F(HCSimTest, ReachableThroughThePortTableAndGoneAfterStop)
{
    ASSERT_TRUE(hc.Start(ports.LinkFor(7)));
    SimLine line("COM7");
    ASSERT_TRUE(line.IsOpen());
    EXPECT_EQ(line.Exchange(Cmd::Identify(), 7).size(), 7u);
    line.port.Close();
    ASSERT_TRUE(hc.Stop());
    struct stat info {};
    EXPECT_NE(lstat(ports.LinkFor(7).c_str(), &info), 0) << "the link outlived the simulator";
}

TEST_F(HCSimTest, ProgrammingOnlyClearsBits)
{
    ASSERT_TRUE(hc.Start(Link()));
    auto line = Line();
    ASSERT_EQ(line->Exchange(Cmd::Select(5), 1), Bytes{'S'});

    const Bytes first = {0xF0, 0x3C, 0xFF, 0x81};
    const Bytes fewerBits = {0x30, 0x0C, 0x7E, 0x01}; // clears more, raises none
    const Bytes raisesOne = {0x30, 0x0D, 0x7E, 0x01}; // 0x0C -> 0x0D needs an erase
    EXPECT_EQ(Program(*line, 0x0100, first), Cmd::GoodStatus(first));
    EXPECT_EQ(Program(*line, 0x0100, fewerBits), Cmd::GoodStatus(fewerBits));
    EXPECT_EQ(Program(*line, 0x0100, raisesOne, 1), Bytes{'C'});

    const auto flash = FlashNow();
    const uint32_t at = 5 * 0x10000 + 0x0100;
    EXPECT_EQ(Bytes(flash.begin() + at, flash.begin() + at + 4), fewerBits);
    EXPECT_TRUE(AllBlank(flash, at + 4, 0x100));
    ASSERT_TRUE(hc.Stop());
    EXPECT_EQ(hc.Summary().Int("chunks_programmed"), 2);
}

TEST_F(HCSimTest, BootCodeSurvivesAnEraseOfSegmentZero)
{
    ASSERT_TRUE(hc.Start(Link()));
    auto line = Line();
    ASSERT_EQ(line->Exchange(Cmd::Select(0), 1), Bytes{'S'});
    // What the loader puts into the boot block's erased start, and program data above it.
    const Bytes entry = {0x00, 0xEF, 0x50, 0xF0};
    EXPECT_EQ(Program(*line, 0x0000, entry), Cmd::GoodStatus(entry));
    EXPECT_EQ(Program(*line, 0x8000, Filled(128, 0x12)), Cmd::GoodStatus(Filled(128, 0x12)));
    EXPECT_EQ(Program(*line, 0xFF80, Filled(128, 0x34)), Cmd::GoodStatus(Filled(128, 0x34)));
    const auto before = FlashNow();
    ASSERT_FALSE(AllBlank(before, 0x50, 0x7FB0)) << "no boot code to protect";

    EXPECT_EQ(line->Exchange(Cmd::Erase(0xC000), 2), (Bytes{'E', '0'}));
    const auto after = FlashNow();
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + 0x8000, after.begin()));
    EXPECT_TRUE(AllBlank(after, 0x8000, 0x8000));
    EXPECT_EQ(before[0x10000], after[0x10000]); // segment 1 untouched

    ASSERT_TRUE(hc.Stop());
    const auto erases = EventsOfKind(hc.Record(), "erase");
    ASSERT_EQ(erases.size(), 1u);
    EXPECT_EQ(erases[0].text, "seg=00 off=0000 size=10000");
}

// The top segment's four sectors, and a full segment below it, for both flash sizes.
TEST_F(HCSimTest, TopSegmentHasFourSectors)
{
    struct TSector {
        uint16_t loaderOffset; // the offset the loader erases it by
        uint32_t start, size;
    };
    const TSector sectors[] = {
        {0x4000, 0x0000, 0x8000}, {0x9000, 0x8000, 0x2000},
        {0xB000, 0xA000, 0x2000}, {0xE000, 0xC000, 0x4000},
    };
    for (const char* hardware : {"3.02", "6.00"}) {
        SCOPED_TRACE(hardware);
        SimHC sim;
        ASSERT_TRUE(sim.Start(Link(), {"--hardware", hardware}));
        const uint8_t top = hardware[0] == '3' ? 0x0F : 0x1F;
        SimLine line(Link());

        // A pair of marker bytes at both ends of every sector of the top segment.
        auto markAll = [&] {
            ASSERT_EQ(line.Exchange(Cmd::Select(top), 1), Bytes{'S'});
            for (const auto& sector : sectors)
                for (uint32_t at : {sector.start, sector.start + sector.size - 2})
                    ASSERT_EQ(Program(line, static_cast<uint16_t>(at), {0x00, 0x00}),
                              (Bytes{'P', 0, 0}));
        };
        // Any offset inside a sector names it: its first, the loader's, its last.
        for (const auto& erased : sectors) {
            for (uint32_t offset : {erased.start, uint32_t{erased.loaderOffset},
                                    erased.start + erased.size - 1}) {
                SCOPED_TRACE(offset);
                markAll();
                EXPECT_EQ(line.Exchange(Cmd::Erase(static_cast<uint16_t>(offset)), 2), (Bytes{'E', '0'}));
                ASSERT_TRUE(sim.DumpNow());
                const auto flash = sim.Flash();
                const uint32_t base = top * 0x10000u;
                for (const auto& sector : sectors) {
                    const uint8_t expected = (&sector == &erased) ? 0xFF : 0x00;
                    EXPECT_EQ(flash.at(base + sector.start), expected) << sector.start;
                    EXPECT_EQ(flash.at(base + sector.start + sector.size - 1), expected) << sector.start;
                }
            }
        }

        // Below the top every segment is one 64 KB sector.
        ASSERT_EQ(line.Exchange(Cmd::Select(static_cast<uint8_t>(top - 1)), 1), Bytes{'S'});
        ASSERT_EQ(Program(line, 0x0000, {0x00, 0x00}), (Bytes{'P', 0, 0}));
        EXPECT_EQ(line.Exchange(Cmd::Erase(0xC000), 2), (Bytes{'E', '0'}));
        // And there is nothing above the top.
        ASSERT_EQ(line.Exchange(Cmd::Select(static_cast<uint8_t>(top + 1)), 1), Bytes{'S'});
        EXPECT_EQ(line.Exchange(Cmd::Erase(0xC000), 2), (Bytes{'E', '1'}));
        line.port.Close();

        ASSERT_TRUE(sim.Stop());
        const auto flash = sim.Flash();
        EXPECT_EQ(flash.size(), (top + 1u) * 0x10000u);
        EXPECT_EQ(flash.at((top - 1u) * 0x10000u), 0xFF);
        std::vector<std::string> sizes;
        for (const auto& event : EventsOfKind(sim.Record(), "erase"))
            sizes.push_back(event.text.substr(event.text.find("size=")));
        EXPECT_EQ(sizes, (std::vector<std::string>{"size=8000", "size=8000", "size=8000",
                                                   "size=2000", "size=2000", "size=2000",
                                                   "size=2000", "size=2000", "size=2000",
                                                   "size=4000", "size=4000", "size=4000",
                                                   "size=10000"}));
    }
}

// Commands a real HC refuses, each followed by an identify to show the HC is back to
// waiting for a command rather than stuck in the middle of one.
TEST_F(HCSimTest, RefusesWhatTheDeviceWouldRefuse)
{
    struct TStep {
        Bytes send;
        Bytes expect;
    };
    struct TCase {
        const char* what;
        std::vector<TStep> steps;
    };
    const TCase cases[] = {
        {"erase beyond the flash", {{Cmd::Select(0x10), {'S'}}, {Cmd::Erase(0xC000), {'E', '1'}}}},
        {"program beyond the flash",
         {{Cmd::Select(0x10), {'S'}}, {Cmd::Header(4, 0), {'P'}}, {Filled(4, 0), {'C'}}}},
        {"chunk past the segment's end",
         {{Cmd::Select(2), {'S'}}, {Cmd::Header(128, 0xFFC0), {'P'}}, {Filled(128, 0), {'C'}}}},
        {"empty chunk", {{Cmd::Header(0, 0x8000), {'C'}}}},
        {"chunk over 128 bytes", {{Cmd::Header(130, 0x8000), {'C'}}}},
        {"odd chunk length", {{Cmd::Header(3, 0x8000), {'C'}}}},
        {"unknown command byte", {{{0x7A}, {}}}},
    };
    ASSERT_TRUE(hc.Start(Link()));
    const Bytes identity = {0x00, 0x02, 0x03, 0x0C, 0x04, 0x07, 0x02};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto line = Line();
        for (const auto& step : c.steps)
            EXPECT_EQ(line->Exchange(step.send, step.expect.size() + 1, 150), step.expect);
        EXPECT_EQ(line->Exchange(Cmd::Identify(), 7), identity);
    }
    ASSERT_TRUE(hc.Stop());
    EXPECT_EQ(hc.Summary().Int("chunks_programmed"), 0);
    EXPECT_TRUE(AllBlank(hc.Flash(), 0x20000, 0x10000));
}

TEST_F(HCSimTest, StartsFromAGivenFlashAndRefusesAWrongSize)
{
    TempFolder files;
    std::vector<uint8_t> contents(0x100000);
    for (size_t i = 0; i < contents.size(); ++i)
        contents[i] = static_cast<uint8_t>(i * 7);
    {
        std::FILE* file = std::fopen((files / "in.bin").c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(contents.data(), 1, contents.size(), file);
        std::fclose(file);
    }
    ASSERT_TRUE(hc.Start(Link(), {"--flash-in", files / "in.bin"}));
    EXPECT_EQ(FlashNow(), contents);

    SimHC wrongSize;
    const auto started = wrongSize.Start(files / "other-link", {"--hardware", "4.00", "--flash-in",
                                                                files / "in.bin"}, 2000);
    EXPECT_FALSE(started);
    EXPECT_NE(wrongSize.Complaints().find("2097152"), std::string::npos) << wrongSize.Complaints();
}

// Started without --link, the simulator publishes itself where the loader's COM255
// leads, whatever XDG_RUNTIME_DIR holds: a relative or empty value is no place.
TEST(HCSimDefaultLink, IsTheLoadersCOM255)
{
    const passwd* user = getpwuid(getuid());
    ASSERT_NE(user, nullptr);
    const std::string perUser = std::string("/tmp/quorvel-hc-") + user->pw_name;
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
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
    PortNames::SetRootsForTests("", ""); // the real table, as the loader has it
    for (const auto& c : cases) {
        SCOPED_TRACE(c.runtimeDir ? c.runtimeDir : "(unset)");
        if (c.runtimeDir)
            setenv("XDG_RUNTIME_DIR", c.runtimeDir, 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
        EXPECT_EQ(DefaultLinkPath(), c.expected);
        EXPECT_EQ(PortNames::DevicePath("COM255"), c.expected);
    }
    if (saved)
        setenv("XDG_RUNTIME_DIR", restore.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
}

} // namespace
