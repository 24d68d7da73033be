// TCOMPort against a real pseudo-terminal: what the far end of the line sees.
#include "ComPort.h"
#include "PtyPair.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <functional>
#include <poll.h>
#include <thread>

namespace {
namespace fs = std::filesystem;

int OpenDescriptors()
{
    int n = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

class ComPortTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/quorvel-port-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        pty = std::make_unique<TPtyPair>(dir + "/hc");
        port.DeviceName = pty->LinkPath();
        port.BaudRate = 115200;
    }
    void TearDown() override
    {
        port.Close();
        pty.reset();
        fs::remove_all(dir);
    }
    // Bytes written by the far end reach the slave's queue a little later.
    void WaitForQueue(int32_t count)
    {
        for (int i = 0; i < 200 && port.InQueCount() < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    std::string dir;
    std::unique_ptr<TPtyPair> pty;
    TCOMPort port;
};

TEST_F(ComPortTest, MissingOrNonSerialNamesDoNotOpen)
{
    const std::string regular = dir + "/plain-file";
    std::FILE* f = std::fopen(regular.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    const struct {
        std::string name;
        TCOMPort::TOpenError why;
    } cases[] = {
        {dir + "/nothing-here", TCOMPort::TOpenError::NotFound},
        {regular, TCOMPort::TOpenError::NotSerial},
        {"/dev/null", TCOMPort::TOpenError::NotSerial},
        {dir, TCOMPort::TOpenError::Other},
        {"", TCOMPort::TOpenError::NotFound},
        {"COM0", TCOMPort::TOpenError::NotFound},
        {"COM256", TCOMPort::TOpenError::NotFound},
    };
    for (const auto& c : cases) {
        TCOMPort other;
        other.DeviceName = c.name;
        EXPECT_FALSE(other.Open()) << c.name;
        EXPECT_FALSE(other.Enabled()) << c.name;
        EXPECT_EQ(other.LastOpenError(), c.why) << c.name;
        EXPECT_EQ(other.InQueCount(), -1) << c.name;
    }
}

TEST_F(ComPortTest, LineIsRawAtTheSetRate)
{
    const std::pair<int32_t, speed_t> rates[] = {{115200, B115200}, {9600, B9600}, {38400, B38400}, {57600, B57600}};
    for (auto [baud, speed] : rates) {
        port.BaudRate = baud;
        ASSERT_TRUE(port.Open()) << baud;
        termios t = pty->SlaveSettings();
        EXPECT_EQ(cfgetospeed(&t), speed) << baud;
        EXPECT_EQ(cfgetispeed(&t), speed) << baud;
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN), 0u) << baud;
        EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | IXON | IXOFF | ISTRIP | BRKINT), 0u) << baud;
        EXPECT_EQ(t.c_oflag & OPOST, 0u) << baud;
        EXPECT_EQ(t.c_cflag & (CRTSCTS | PARENB | CSTOPB), 0u) << baud;
        EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8)) << baud;
        port.Close();
    }
}

TEST_F(ComPortTest, OpeningAgainClosesTheFirstHandle)
{
    const int before = OpenDescriptors();
    ASSERT_TRUE(port.Open());
    EXPECT_EQ(OpenDescriptors(), before + 1);
    ASSERT_TRUE(port.Open());
    EXPECT_EQ(OpenDescriptors(), before + 1);
    port.Close();
    EXPECT_EQ(OpenDescriptors(), before);
    EXPECT_FALSE(port.Enabled());
}

TEST_F(ComPortTest, QueueCountsAndClosedPort)
{
    uint8_t buf[8] = {};
    EXPECT_EQ(port.InQueCount(), -1);
    EXPECT_EQ(port.OutQueCount(), -1);
    EXPECT_EQ(port.Read(buf, 1), 0u);
    EXPECT_EQ(port.Write(buf, 1), 0u);

    ASSERT_TRUE(port.Open());
    EXPECT_EQ(port.InQueCount(), 0);
    EXPECT_GE(port.OutQueCount(), 0);
    pty->Send("HELLO");
    WaitForQueue(5);
    EXPECT_EQ(port.InQueCount(), 5);
    EXPECT_EQ(port.Read(buf, 3), 3u);
    EXPECT_EQ(port.InQueCount(), 2);
    port.PurgeIn();
    EXPECT_EQ(port.InQueCount(), 0);

    const uint8_t command[] = {'S', 0x05};
    EXPECT_EQ(port.Write(command, 2), 2u);
    EXPECT_EQ(pty->Receive(200), std::string("S\x05"));
}

// Part of a reply held out of the driver: still counted and read first, in order, and
// the descriptor wakes a wait only for what comes after it.
TEST_F(ComPortTest, HeldBytesCountAndReadFirstAndDoNotWakeAWait)
{
    ASSERT_TRUE(port.Open());
    pty->Send("ab");
    WaitForQueue(2);
    ASSERT_TRUE(port.HoldQueued());
    EXPECT_EQ(port.InQueCount(), 2);
    EXPECT_EQ(port.NewInputCount(), 0);
    pollfd watched{port.PollDescriptor(), POLLIN, 0};
    EXPECT_EQ(poll(&watched, 1, 0), 0) << "held bytes still make the port readable";

    const auto start = std::chrono::steady_clock::now();
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        pty->Send("c");
    });
    port.WaitForInput(2000);
    const auto took = std::chrono::steady_clock::now() - start;
    late.join();
    EXPECT_GE(took, std::chrono::milliseconds(25)) << "the wait returned before the new byte";
    EXPECT_LT(took, std::chrono::milliseconds(1000)) << "the new byte did not wake the wait";
    WaitForQueue(3);
    EXPECT_EQ(port.InQueCount(), 3);

    uint8_t buf[4] = {};
    ASSERT_EQ(port.Read(buf, 1), 1u);
    EXPECT_EQ(buf[0], 'a');
    ASSERT_EQ(port.Read(buf, 2), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 2), "bc");
    EXPECT_EQ(port.InQueCount(), 0);

    // Purge and close drop held bytes with the driver's.
    pty->Send("de");
    WaitForQueue(2);
    ASSERT_TRUE(port.HoldQueued());
    port.PurgeIn();
    EXPECT_EQ(port.InQueCount(), 0);
    pty->Send("f");
    WaitForQueue(1);
    ASSERT_TRUE(port.HoldQueued());
    port.Close();
    ASSERT_TRUE(port.Open());
    EXPECT_EQ(port.InQueCount(), 0);
}

// The far end hung up (a USB adapter unplugged leaves its tty so): whatever the loader
// does first notices it, and from then on the counts say -1 and waits end at once,
// so that nothing waits out a command's limit on a device that is gone.
TEST_F(ComPortTest, AHungUpDeviceIsLostWhateverNoticesItFirst)
{
    uint8_t buf[4] = {'I'};
    const struct {
        const char* name;
        std::function<void(TCOMPort&)> first;
    } cases[] = {
        {"wait", [](TCOMPort& p) { p.WaitForInput(2000); }},
        {"write", [&buf](TCOMPort& p) { EXPECT_EQ(p.Write(buf, 1), 0u); }},
        {"read", [&buf](TCOMPort& p) { EXPECT_EQ(p.Read(buf, 1), 0u); }},
        {"queue query", [](TCOMPort& p) { EXPECT_EQ(p.InQueCount(), -1); }},
        {"hold", [](TCOMPort& p) { EXPECT_FALSE(p.HoldQueued()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pty.reset(); // its link goes with it
        pty = std::make_unique<TPtyPair>(dir + "/hc");
        ASSERT_TRUE(port.Open());
        EXPECT_FALSE(port.Lost());
        pty->HangUp();
        const auto start = std::chrono::steady_clock::now();
        c.first(port);
        EXPECT_TRUE(port.Lost());
        EXPECT_EQ(port.InQueCount(), -1);
        EXPECT_EQ(port.OutQueCount(), -1);
        port.WaitForInput(2000);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000))
            << "a wait on a lost port slept";
        port.Close();
    }
    // The next open starts afresh.
    pty.reset();
    pty = std::make_unique<TPtyPair>(dir + "/hc");
    ASSERT_TRUE(port.Open());
    EXPECT_FALSE(port.Lost());
    EXPECT_EQ(port.InQueCount(), 0);
}

TEST_F(ComPortTest, ReceiveQueueStartsEmptyAfterOpen)
{
    ASSERT_TRUE(port.Open());
    port.Close();
    pty->Send("stale reply");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(port.Open());
    EXPECT_EQ(port.InQueCount(), 0);
}

TEST_F(ComPortTest, ReadTimesOutOnAShortReply)
{
    ASSERT_TRUE(port.Open());
    pty->Send("ab");
    uint8_t buf[4] = {};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(port.Read(buf, 4), 2u); // the 30 ms gap after the last byte ends it
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::milliseconds(400)); // well before the 508 ms total limit
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 2), "ab");
}

TEST_F(ComPortTest, SecondOpenOfAPortInUseFails)
{
    ASSERT_TRUE(port.Open());
    TCOMPort second;
    second.DeviceName = port.DeviceName;
    second.BaudRate = 9600;
    EXPECT_FALSE(second.Open());
    EXPECT_EQ(second.LastOpenError(), TCOMPort::TOpenError::InUse);
    port.Close();
    EXPECT_TRUE(second.Open()); // released again once the first user is done
}

// A line as a terminal program leaves it: cooked, 8-N-2 at 9600, hang-up on close (a
// pseudo-terminal keeps 8 bits and no parity whatever it is told).
termios CookedAt9600(termios t)
{
    t.c_iflag = ICRNL | IXON | IXANY | BRKINT;
    t.c_oflag = OPOST | ONLCR;
    t.c_cflag = CS8 | CSTOPB | CREAD | HUPCL;
    t.c_lflag = ICANON | ECHO | ECHOE | ISIG | IEXTEN;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 5;
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    return t;
}

::testing::AssertionResult SameSettings(const termios& a, const termios& b)
{
    if (a.c_iflag != b.c_iflag || a.c_oflag != b.c_oflag || a.c_cflag != b.c_cflag || a.c_lflag != b.c_lflag)
        return ::testing::AssertionFailure() << "flags differ: c_cflag " << std::hex << a.c_cflag << " / " << b.c_cflag
                                             << ", c_lflag " << a.c_lflag << " / " << b.c_lflag;
    if (cfgetispeed(&a) != cfgetispeed(&b) || cfgetospeed(&a) != cfgetospeed(&b))
        return ::testing::AssertionFailure() << "speeds differ";
    for (int i = 0; i < NCCS; ++i)
        if (a.c_cc[i] != b.c_cc[i])
            return ::testing::AssertionFailure() << "c_cc[" << i << "] differs";
    return ::testing::AssertionSuccess();
}

// Whatever the port did with the line, its last close leaves it as it was found:
// a plain pass, passes with the device held over a change of rate, and an open that
// failed after the device was taken.
TEST_F(ComPortTest, TheLineIsLeftAsItWasFound)
{
    const termios cooked = CookedAt9600(pty->SlaveSettings());
    pty->SetSlaveSettings(cooked);
    const termios found = pty->SlaveSettings(); // as the pseudo-terminal took them
    const struct {
        const char* name;
        std::function<void(TCOMPort&)> use;
    } uses[] = {
        {"one pass", [](TCOMPort& p) { ASSERT_TRUE(p.Open()); p.Close(); }},
        {"held passes",
         [](TCOMPort& p) {
             p.HoldDevice();
             ASSERT_TRUE(p.Open());
             p.Close();
             p.BaudRate = 57600;
             ASSERT_TRUE(p.Open());
             p.Close();
             p.ReleaseDevice();
         }},
        {"a rate it cannot set", [](TCOMPort& p) { p.BaudRate = 12345; EXPECT_FALSE(p.Open()); }},
        {"closed by its end", [](TCOMPort& p) { ASSERT_TRUE(p.Open()); }},
    };
    for (const auto& use : uses) {
        SCOPED_TRACE(use.name);
        pty->SetSlaveSettings(cooked);
        {
            TCOMPort user;
            user.DeviceName = port.DeviceName;
            user.BaudRate = 115200;
            use.use(user);
        }
        EXPECT_TRUE(SameSettings(pty->SlaveSettings(), found));
    }
}

// Held between passes, the device stays open and locked: a second user cannot get in,
// the next pass goes on with the same descriptor, and releasing lets the other in.
TEST_F(ComPortTest, AHeldDeviceStaysTakenBetweenPasses)
{
    const int before = OpenDescriptors();
    port.HoldDevice();
    ASSERT_TRUE(port.Open());
    port.Close();
    EXPECT_FALSE(port.Enabled());
    EXPECT_EQ(port.InQueCount(), -1);
    EXPECT_EQ(OpenDescriptors(), before + 1);

    TCOMPort other;
    other.DeviceName = port.DeviceName;
    EXPECT_FALSE(other.Open());
    EXPECT_EQ(other.LastOpenError(), TCOMPort::TOpenError::InUse);

    pty->Send("stale");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    port.BaudRate = 9600;
    ASSERT_TRUE(port.Open());
    EXPECT_EQ(OpenDescriptors(), before + 1);
    EXPECT_EQ(port.InQueCount(), 0) << "a held device's next pass must start empty too";
    const termios now = pty->SlaveSettings();
    EXPECT_EQ(cfgetospeed(&now), static_cast<speed_t>(B9600));
    port.Close();

    port.ReleaseDevice();
    EXPECT_EQ(OpenDescriptors(), before);
    EXPECT_TRUE(other.Open());
}

TEST_F(ComPortTest, TraceShowsEveryByteBothWays)
{
    std::vector<std::string> lines;
    port.SetTrace([&](const std::string& line) { lines.push_back(line); });
    ASSERT_TRUE(port.Open());
    const uint8_t command[] = {'I'};
    port.Write(command, 1);
    pty->Send(std::string("\x00\x02\x03", 3));
    WaitForQueue(3);
    uint8_t buf[3];
    port.Read(buf, 3);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("115200 > 49"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("115200 < 00 02 03"), std::string::npos) << lines[1];
}
} // namespace
