// TCOMPort against a real pseudo-terminal: what the far end of the line sees.
#include "ComPort.h"
#include "PtyPair.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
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
