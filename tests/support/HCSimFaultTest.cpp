// The simulator's injected faults, its check of the line's mode, its vanishing and
// its device times. Times are only ever checked as lower bounds: a busy machine can
// make things late, never early.
#include "HCSimFixture.h"

#include <chrono>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

Bytes ChunkData(int n) { return Filled(16, static_cast<uint8_t>(0x10 * n + 1)); }

// A fault at D3 changes the third chunk's status, and only that one.
TEST_F(HCSimTest, ChunkFaultHitsExactlyTheThirdChunk)
{
    const Bytes good = Cmd::GoodStatus(ChunkData(3));
    const uint8_t lo = good[1];
    const uint8_t hi = good[2];
    struct TCase {
        const char* fault;
        Bytes status;    // what the third chunk gets
        bool programmed; // whether it reached the flash
    };
    const TCase cases[] = {
        {"C@D3", {'C'}, false},
        {"badsum@D3", {'P', static_cast<uint8_t>(~lo), static_cast<uint8_t>(~hi)}, false},
        {"noise@D3", {0x11, 0x13, 'P', lo, hi}, true},
        {"none@D3", {}, true},
        {"short@D3", {'P', lo}, true},
        {"extra@D3", {'P', lo, hi, 0x00}, true},
        {"late=150@D3", {'P', lo, hi}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        SimHC sim;
        ASSERT_TRUE(sim.Start(Link(), {"--fault", c.fault}));
        {
            SimLine line(Link());
            ASSERT_EQ(line.Exchange(Cmd::Select(1), 1), Bytes{'S'});
            for (int n = 1; n <= 4; ++n) {
                const auto start = Clock::now();
                const Bytes status = Program(line, static_cast<uint16_t>(n * 0x100), ChunkData(n),
                                             n == 3 ? c.status.size() + 1 : 3, 300);
                if (n == 3) {
                    EXPECT_EQ(status, c.status);
                    if (std::string(c.fault).rfind("late", 0) == 0) {
                        EXPECT_GE(MsSince(start), 150);
                    }
                } else {
                    EXPECT_EQ(status, Cmd::GoodStatus(ChunkData(n))) << "chunk " << n;
                }
            }
        }
        ASSERT_TRUE(sim.Stop());
        const auto flash = sim.Flash();
        for (int n = 1; n <= 4; ++n) {
            const bool expected = n != 3 || c.programmed;
            EXPECT_EQ(flash.at(0x10000u + n * 0x100u), expected ? ChunkData(n)[0] : 0xFF)
                << "chunk " << n;
        }
        // The fault is recorded between the third chunk's data and the fourth's.
        const auto record = sim.Record();
        std::vector<std::string> sequence;
        for (const auto& event : record)
            if (event.kind == "data" || event.kind == "fault")
                sequence.push_back(event.kind);
        EXPECT_EQ(sequence, (std::vector<std::string>{"data", "data", "data", "fault", "data"}));
        EXPECT_EQ(sim.Summary().Int("faults_fired"), 1);
    }
}

// Faults aimed at the other kinds, each at one command of its kind.
TEST_F(HCSimTest, FaultsOnIdentifySelectEraseAndHeader)
{
    struct TStep {
        Bytes send;
        Bytes expect;
    };
    struct TCase {
        const char* fault;
        std::vector<TStep> steps;
    };
    const Bytes identity = {0x00, 0x02, 0x03, 0x0C, 0x04, 0x07, 0x02};
    Bytes identityWrong = identity;
    identityWrong[0] = 0xFF;
    const TCase cases[] = {
        {"short@I2", {{Cmd::Identify(), identity}, {Cmd::Identify(), {0x00, 0x02, 0x03, 0x0C, 0x04, 0x07}},
                      {Cmd::Identify(), identity}}},
        {"wrong@I1", {{Cmd::Identify(), identityWrong}}},
        {"extra@S2", {{Cmd::Select(1), {'S'}}, {Cmd::Select(1), {'S', 0x00}}}},
        {"wrong@S1", {{Cmd::Select(1), {0xAC}}}},
        {"none@S1", {{Cmd::Select(1), {}}, {Cmd::Select(1), {'S'}}}},
        {"wrong@E2", {{Cmd::Select(1), {'S'}}, {Cmd::Erase(0xC000), {'E', '0'}},
                      {Cmd::Erase(0xC000), {'E', '1'}}, {Cmd::Erase(0xC000), {'E', '0'}}}},
        {"short@E1", {{Cmd::Erase(0xC000), {'E'}}}},
        {"wrong@P1", {{Cmd::Select(1), {'S'}}, {Cmd::Header(2, 0), {0xAF}}, {{1, 2}, {'P', 3, 0}}}},
        // An unanswered header was not taken: the HC waits for a command, not for data.
        {"none@P1", {{Cmd::Header(2, 0), {}}, {Cmd::Identify(), identity}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        SimHC sim;
        ASSERT_TRUE(sim.Start(Link(), {"--fault", c.fault}));
        SimLine line(Link());
        for (const auto& step : c.steps)
            EXPECT_EQ(line.Exchange(step.send, step.expect.size() + 1, 150), step.expect);
    }
}

TEST_F(HCSimTest, WrongEraseLeavesTheSectorAsItWas)
{
    ASSERT_TRUE(hc.Start(Link(), {"--fault", "wrong@E1"}));
    auto line = Line();
    ASSERT_EQ(line->Exchange(Cmd::Select(4), 1), Bytes{'S'});
    ASSERT_EQ(Program(*line, 0x1000, {0x00, 0x00}), (Bytes{'P', 0, 0}));
    EXPECT_EQ(line->Exchange(Cmd::Erase(0xC000), 2), (Bytes{'E', '1'}));
    EXPECT_EQ(FlashNow().at(0x41000), 0x00);
}

TEST_F(HCSimTest, VanishesAndComesBackWithTheSameFlash)
{
    ASSERT_TRUE(hc.Start(Link(), {"--fault", "vanish@S2", "--reappear-ms", "600"}));
    auto line = Line();
    ASSERT_EQ(line->Exchange(Cmd::Select(3), 1), Bytes{'S'});
    ASSERT_EQ(Program(*line, 0x0200, {0x5A, 0xA5}), Cmd::GoodStatus({0x5A, 0xA5}));
    EXPECT_TRUE(line->Exchange(Cmd::Select(3), 1, 200).empty());

    // Once the record says so, the device is gone: the link is removed and the
    // loader's descriptor no longer talks to anything.
    bool vanished = false;
    for (int i = 0; i < 200 && !vanished; ++i) {
        for (const auto& event : hc.Record())
            vanished = vanished || event.kind == "vanish";
        if (!vanished)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(vanished);
    struct stat info {};
    EXPECT_NE(lstat(Link().c_str(), &info), 0);
    const uint8_t probe = 'I';
    EXPECT_EQ(line->port.Write(&probe, 1), 0u);
    line.reset();
    SimLine refused(Link());
    EXPECT_FALSE(refused.IsOpen());

    ASSERT_TRUE(hc.WaitReappeared());
    auto again = Line();
    EXPECT_EQ(again->Exchange(Cmd::Identify(), 7).size(), 7u);
    const auto flash = FlashNow();
    EXPECT_EQ(flash.at(0x30200), 0x5A);
    EXPECT_EQ(flash.at(0x30201), 0xA5);
    again.reset();

    ASSERT_TRUE(hc.Stop());
    EXPECT_EQ(hc.Summary().Int("vanishes"), 1);
    EXPECT_EQ(EventsOfKind(hc.Record(), "ready").size(), 2u);
}

// A cut is the cable pulled with a command on the line: the device goes after the
// command's first byte, the command is not carried out, and the cut fires once only.
TEST_F(HCSimTest, CutGoesHalfwayIntoAChunkOnce)
{
    ASSERT_TRUE(hc.Start(Link(), {"--fault", "cut@D2", "--reappear-ms", "200"}));
    {
        auto line = Line();
        ASSERT_EQ(line->Exchange(Cmd::Select(1), 1), Bytes{'S'});
        ASSERT_EQ(Program(*line, 0x100, ChunkData(1)), Cmd::GoodStatus(ChunkData(1)));
        EXPECT_TRUE(Program(*line, 0x200, ChunkData(2), 3, 300).empty());
    }
    ASSERT_TRUE(hc.WaitReappeared());
    EXPECT_EQ(FlashNow().at(0x10200), 0xFF) << "the cut chunk was programmed";
    {
        auto line = Line();
        ASSERT_EQ(line->Exchange(Cmd::Select(1), 1), Bytes{'S'});
        EXPECT_EQ(Program(*line, 0x200, ChunkData(2)), Cmd::GoodStatus(ChunkData(2)));
    }
    ASSERT_TRUE(hc.Stop());
    const auto summary = hc.Summary();
    EXPECT_EQ(summary.Int("faults_fired"), 1);
    EXPECT_EQ(summary.Int("vanishes"), 1);
    EXPECT_EQ(summary.Int("commands.D"), 2);
    EXPECT_EQ(hc.Flash().at(0x10200), ChunkData(2)[0]);
}

// A line that edits or echoes bytes is not raw: the HC would see garbage.
TEST_F(HCSimTest, IgnoresALineThatIsNotRaw)
{
    ASSERT_TRUE(hc.Start(Link()));
    const int fd = open(Link().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    termios line {};
    ASSERT_EQ(tcgetattr(fd, &line), 0);
    cfmakeraw(&line);
    line.c_lflag |= ICANON | ECHO;
    cfsetispeed(&line, B115200);
    cfsetospeed(&line, B115200);
    ASSERT_EQ(tcsetattr(fd, TCSANOW, &line), 0);
    ASSERT_EQ(write(fd, "I", 1), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    int queued = -1;
    ioctl(fd, FIONREAD, &queued);
    EXPECT_EQ(queued, 0);
    close(fd);

    auto raw = Line(); // the loader's port makes the line raw again
    EXPECT_EQ(raw->Exchange(Cmd::Identify(), 7).size(), 7u);
    raw.reset();
    ASSERT_TRUE(hc.Stop());
    const auto record = hc.Record();
    const auto modes = EventsOfKind(record, "mode");
    ASSERT_EQ(modes.size(), 1u);
    EXPECT_EQ(modes[0].text, "ICANON,ECHO");
    ASSERT_EQ(EventsOfKind(record, "ignored").size(), 1u);
    EXPECT_EQ(hc.Summary().Int("commands.I"), 1);
}

TEST_F(HCSimTest, DeviceTimesAndLatencyDelayReplies)
{
    ASSERT_TRUE(hc.Start(Link(), {"--erase-ms", "120", "--chunk-ms", "30", "--latency-ms", "40",
                                  "--reply-delay-ms", "50"}));
    auto line = Line();
    auto start = Clock::now();
    ASSERT_EQ(line->Exchange(Cmd::Identify(), 7).size(), 7u);
    EXPECT_GE(MsSince(start), 50 + 40);
    start = Clock::now();
    ASSERT_EQ(line->Exchange(Cmd::Select(1), 1), Bytes{'S'});
    EXPECT_GE(MsSince(start), 40);
    start = Clock::now();
    ASSERT_EQ(line->Exchange(Cmd::Erase(0xC000), 2), (Bytes{'E', '0'}));
    EXPECT_GE(MsSince(start), 120 + 40);
    start = Clock::now();
    ASSERT_EQ(Program(*line, 0, {1, 2}), Cmd::GoodStatus({1, 2}));
    EXPECT_GE(MsSince(start), 40 + 30 + 40);
    line.reset();

    ASSERT_TRUE(hc.Stop());
    const auto summary = hc.Summary();
    EXPECT_EQ(summary.Int("device_ms"), 120 + 30);
    EXPECT_EQ(summary.Int("latency_ms"), 5 * 40); // I, S, E, the header's ack, the status
    EXPECT_FALSE(summary.Bool("line_rate"));
}

TEST_F(HCSimTest, LineRatePacesBytesBothWays)
{
    ASSERT_TRUE(hc.Start(Link(), {"--baud", "9600", "--line-rate"}));
    auto line = Line(9600);
    ASSERT_EQ(line->Exchange(Cmd::Select(1), 1), Bytes{'S'});
    ASSERT_EQ(line->Exchange(Cmd::Header(128, 0), 1), Bytes{'P'});
    // 128 bytes in and 3 out at 10 bits each: about 136 ms at 9600 baud.
    const auto start = Clock::now();
    EXPECT_EQ(line->Exchange(Filled(128, 0x42), 3), Cmd::GoodStatus(Filled(128, 0x42)));
    EXPECT_GE(MsSince(start), 131 * 10 * 1000 / 9600);
    line.reset();
    ASSERT_TRUE(hc.Stop());
    EXPECT_TRUE(hc.Summary().Bool("line_rate"));
}

} // namespace
