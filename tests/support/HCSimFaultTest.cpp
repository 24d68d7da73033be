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

using namespace quorvel;

namespace {

using Clock = std::chrono::steady_clock;

long long msSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

Bytes chunkData(int n) { return filled(16, static_cast<uint8_t>(0x10 * n + 1)); }

// A fault at D3 changes the third chunk's status, and only that one.
TEST_F(HCSimTest, ChunkFaultHitsExactlyTheThirdChunk)
{
    const Bytes good = Cmd::goodStatus(chunkData(3));
    const uint8_t lo = good[1];
    const uint8_t hi = good[2];
    struct Case {
        const char* fault;
        Bytes status;    // what the third chunk gets
        bool programmed; // whether it reached the flash
    };
    const Case cases[] = {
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
        ASSERT_TRUE(sim.start(link(), {"--fault", c.fault}));
        {
            SimLine line(link());
            ASSERT_EQ(line.exchange(Cmd::select(1), 1), Bytes{'S'});
            for (int n = 1; n <= 4; ++n) {
                const auto start = Clock::now();
                const Bytes status = program(line, static_cast<uint16_t>(n * 0x100), chunkData(n),
                                             n == 3 ? c.status.size() + 1 : 3, 300);
                if (n == 3) {
                    EXPECT_EQ(status, c.status);
                    if (std::string(c.fault).rfind("late", 0) == 0) {
                        EXPECT_GE(msSince(start), 150);
                    }
                } else {
                    EXPECT_EQ(status, Cmd::goodStatus(chunkData(n))) << "chunk " << n;
                }
            }
        }
        ASSERT_TRUE(sim.stop());
        const auto flash = sim.flash();
        for (int n = 1; n <= 4; ++n) {
            const bool expected = n != 3 || c.programmed;
            EXPECT_EQ(flash.at(0x10000u + n * 0x100u), expected ? chunkData(n)[0] : 0xFF) << "chunk " << n;
        }
        // The fault is recorded between the third chunk's data and the fourth's.
        const auto record = sim.record();
        std::vector<std::string> sequence;
        for (const auto& event : record)
            if (event.kind == "data" || event.kind == "fault")
                sequence.push_back(event.kind);
        EXPECT_EQ(sequence, (std::vector<std::string>{"data", "data", "data", "fault", "data"}));
        EXPECT_EQ(sim.summary().integer("faults_fired"), 1);
    }
}

// Faults aimed at the other kinds, each at one command of its kind.
TEST_F(HCSimTest, FaultsOnIdentifySelectEraseAndHeader)
{
    struct Step {
        Bytes send;
        Bytes expect;
    };
    struct Case {
        const char* fault;
        std::vector<Step> steps;
    };
    const Bytes identity = {0x00, 0x02, 0x03, 0x0C, 0x04, 0x07, 0x02};
    Bytes identityWrong = identity;
    identityWrong[0] = 0xFF;
    const Case cases[] = {
        {"short@I2",
         {{Cmd::identify(), identity},
          {Cmd::identify(), {0x00, 0x02, 0x03, 0x0C, 0x04, 0x07}},
          {Cmd::identify(), identity}}},
        {"wrong@I1", {{Cmd::identify(), identityWrong}}},
        {"extra@S2", {{Cmd::select(1), {'S'}}, {Cmd::select(1), {'S', 0x00}}}},
        {"wrong@S1", {{Cmd::select(1), {0xAC}}}},
        {"none@S1", {{Cmd::select(1), {}}, {Cmd::select(1), {'S'}}}},
        {"wrong@E2",
         {{Cmd::select(1), {'S'}},
          {Cmd::erase(0xC000), {'E', '0'}},
          {Cmd::erase(0xC000), {'E', '1'}},
          {Cmd::erase(0xC000), {'E', '0'}}}},
        {"short@E1", {{Cmd::erase(0xC000), {'E'}}}},
        {"wrong@P1", {{Cmd::select(1), {'S'}}, {Cmd::header(2, 0), {0xAF}}, {{1, 2}, {'P', 3, 0}}}},
        // An unanswered header was not taken: the HC waits for a command, not for data.
        {"none@P1", {{Cmd::header(2, 0), {}}, {Cmd::identify(), identity}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        SimHC sim;
        ASSERT_TRUE(sim.start(link(), {"--fault", c.fault}));
        SimLine line(link());
        for (const auto& step : c.steps)
            EXPECT_EQ(line.exchange(step.send, step.expect.size() + 1, 150), step.expect);
    }
}

TEST_F(HCSimTest, WrongEraseLeavesTheSectorAsItWas)
{
    ASSERT_TRUE(hc.start(link(), {"--fault", "wrong@E1"}));
    auto line = openLine();
    ASSERT_EQ(line->exchange(Cmd::select(4), 1), Bytes{'S'});
    ASSERT_EQ(program(*line, 0x1000, {0x00, 0x00}), (Bytes{'P', 0, 0}));
    EXPECT_EQ(line->exchange(Cmd::erase(0xC000), 2), (Bytes{'E', '1'}));
    EXPECT_EQ(flashNow().at(0x41000), 0x00);
}

TEST_F(HCSimTest, VanishesAndComesBackWithTheSameFlash)
{
    ASSERT_TRUE(hc.start(link(), {"--fault", "vanish@S2", "--reappear-ms", "600"}));
    auto line = openLine();
    ASSERT_EQ(line->exchange(Cmd::select(3), 1), Bytes{'S'});
    ASSERT_EQ(program(*line, 0x0200, {0x5A, 0xA5}), Cmd::goodStatus({0x5A, 0xA5}));
    EXPECT_TRUE(line->exchange(Cmd::select(3), 1, 200).empty());

    // Once the record says so, the device is gone: the link is removed and the
    // loader's descriptor no longer talks to anything.
    bool vanished = false;
    for (int i = 0; i < 200 && !vanished; ++i) {
        for (const auto& event : hc.record())
            vanished = vanished || event.kind == "vanish";
        if (!vanished)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(vanished);
    struct stat info {};
    EXPECT_NE(lstat(link().c_str(), &info), 0);
    const uint8_t probe = 'I';
    EXPECT_EQ(line->port.write(&probe, 1), 0u);
    line.reset();
    SimLine refused(link());
    EXPECT_FALSE(refused.isOpen());

    ASSERT_TRUE(hc.waitReappeared());
    auto again = openLine();
    EXPECT_EQ(again->exchange(Cmd::identify(), 7).size(), 7u);
    const auto flash = flashNow();
    EXPECT_EQ(flash.at(0x30200), 0x5A);
    EXPECT_EQ(flash.at(0x30201), 0xA5);
    again.reset();

    ASSERT_TRUE(hc.stop());
    EXPECT_EQ(hc.summary().integer("vanishes"), 1);
    EXPECT_EQ(eventsOfKind(hc.record(), "ready").size(), 2u);
}

// A cut is the cable pulled with a command on the line: the device goes after the
// command's first byte, the command is not carried out, and the cut fires once only.
TEST_F(HCSimTest, CutGoesHalfwayIntoAChunkOnce)
{
    ASSERT_TRUE(hc.start(link(), {"--fault", "cut@D2", "--reappear-ms", "200"}));
    {
        auto line = openLine();
        ASSERT_EQ(line->exchange(Cmd::select(1), 1), Bytes{'S'});
        ASSERT_EQ(program(*line, 0x100, chunkData(1)), Cmd::goodStatus(chunkData(1)));
        EXPECT_TRUE(program(*line, 0x200, chunkData(2), 3, 300).empty());
    }
    ASSERT_TRUE(hc.waitReappeared());
    EXPECT_EQ(flashNow().at(0x10200), 0xFF) << "the cut chunk was programmed";
    {
        auto line = openLine();
        ASSERT_EQ(line->exchange(Cmd::select(1), 1), Bytes{'S'});
        EXPECT_EQ(program(*line, 0x200, chunkData(2)), Cmd::goodStatus(chunkData(2)));
    }
    ASSERT_TRUE(hc.stop());
    const auto summary = hc.summary();
    EXPECT_EQ(summary.integer("faults_fired"), 1);
    EXPECT_EQ(summary.integer("vanishes"), 1);
    EXPECT_EQ(summary.integer("commands.D"), 2);
    EXPECT_EQ(hc.flash().at(0x10200), chunkData(2)[0]);
}

// A line that edits or echoes bytes is not raw: the HC would see garbage.
TEST_F(HCSimTest, IgnoresALineThatIsNotRaw)
{
    ASSERT_TRUE(hc.start(link()));
    const int fd = open(link().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    termios line{};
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

    auto raw = openLine(); // the loader's port makes the line raw again
    EXPECT_EQ(raw->exchange(Cmd::identify(), 7).size(), 7u);
    raw.reset();
    ASSERT_TRUE(hc.stop());
    const auto record = hc.record();
    const auto modes = eventsOfKind(record, "mode");
    ASSERT_EQ(modes.size(), 1u);
    EXPECT_EQ(modes[0].text, "ICANON,ECHO");
    ASSERT_EQ(eventsOfKind(record, "ignored").size(), 1u);
    EXPECT_EQ(hc.summary().integer("commands.I"), 1);
}

TEST_F(HCSimTest, DeviceTimesAndLatencyDelayReplies)
{
    ASSERT_TRUE(
        hc.start(link(), {"--erase-ms", "120", "--chunk-ms", "30", "--latency-ms", "40", "--reply-delay-ms", "50"}));
    auto line = openLine();
    auto start = Clock::now();
    ASSERT_EQ(line->exchange(Cmd::identify(), 7).size(), 7u);
    EXPECT_GE(msSince(start), 50 + 40);
    start = Clock::now();
    ASSERT_EQ(line->exchange(Cmd::select(1), 1), Bytes{'S'});
    EXPECT_GE(msSince(start), 40);
    start = Clock::now();
    ASSERT_EQ(line->exchange(Cmd::erase(0xC000), 2), (Bytes{'E', '0'}));
    EXPECT_GE(msSince(start), 120 + 40);
    start = Clock::now();
    ASSERT_EQ(program(*line, 0, {1, 2}), Cmd::goodStatus({1, 2}));
    EXPECT_GE(msSince(start), 40 + 30 + 40);
    line.reset();

    ASSERT_TRUE(hc.stop());
    const auto summary = hc.summary();
    EXPECT_EQ(summary.integer("device_ms"), 120 + 30);
    EXPECT_EQ(summary.integer("latency_ms"), 5 * 40); // I, S, E, the header's ack, the status
    EXPECT_FALSE(summary.boolean("line_rate"));
}

TEST_F(HCSimTest, LineRatePacesBytesBothWays)
{
    ASSERT_TRUE(hc.start(link(), {"--baud", "9600", "--line-rate"}));
    auto line = openLine(9600);
    ASSERT_EQ(line->exchange(Cmd::select(1), 1), Bytes{'S'});
    ASSERT_EQ(line->exchange(Cmd::header(128, 0), 1), Bytes{'P'});
    // 128 bytes in and 3 out at 10 bits each: about 136 ms at 9600 baud.
    const auto start = Clock::now();
    EXPECT_EQ(line->exchange(filled(128, 0x42), 3), Cmd::goodStatus(filled(128, 0x42)));
    EXPECT_GE(msSince(start), 131 * 10 * 1000 / 9600);
    line.reset();
    ASSERT_TRUE(hc.stop());
    EXPECT_TRUE(hc.summary().boolean("line_rate"));
}

} // namespace
