// SerialPort against a real pseudo-terminal: what the far end of the line sees.
#include "link/SerialPort.h"
#include "PtyPair.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <functional>
#include <thread>
#include <atomic>
#ifdef __linux__
#include <sys/prctl.h>
#endif

using namespace quorvel;

namespace {
namespace fs = std::filesystem;

int openDescriptors()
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
        pty = std::make_unique<PtyPair>(dir + "/hc");
    }
    void TearDown() override
    {
        port.close();
        pty.reset();
        fs::remove_all(dir);
    }
    // The test's pseudo-terminal, as the port opens it for a pass.
    bool openPort(int32_t baud = 115200) { return port.open(pty->linkPath(), baud); }
    // Bytes written by the far end reach the slave's queue a little later.
    void waitForQueue(int32_t count)
    {
        for (int i = 0; i < 200 && port.bytesWaiting() < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    std::string dir;
    std::unique_ptr<PtyPair> pty;
    SerialPort port;
};

TEST_F(ComPortTest, MissingOrNonSerialNamesDoNotOpen)
{
    const std::string regular = dir + "/plain-file";
    std::FILE* f = std::fopen(regular.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    const struct {
        std::string name;
        SerialPort::OpenError why;
    } cases[] = {
        {dir + "/nothing-here", SerialPort::OpenError::NotFound},
        {regular, SerialPort::OpenError::NotSerial},
        {"/dev/null", SerialPort::OpenError::NotSerial},
        {dir, SerialPort::OpenError::Other},
        {"", SerialPort::OpenError::NotFound},
        {"COM0", SerialPort::OpenError::NotFound},
        {"COM256", SerialPort::OpenError::NotFound},
    };
    for (const auto& c : cases) {
        SerialPort other;
        EXPECT_FALSE(other.open(c.name, 115200)) << c.name;
        EXPECT_FALSE(other.isOpen()) << c.name;
        EXPECT_EQ(other.lastOpenError(), c.why) << c.name;
        EXPECT_EQ(other.bytesWaiting(), -1) << c.name;
    }
}

TEST_F(ComPortTest, LineIsRawAtTheSetRate)
{
    const std::pair<int32_t, speed_t> rates[] = {{115200, B115200}, {9600, B9600}, {38400, B38400}, {57600, B57600}};
    for (auto [baud, speed] : rates) {
        ASSERT_TRUE(openPort(baud)) << baud;
        termios t = pty->slaveSettings();
        EXPECT_EQ(cfgetospeed(&t), speed) << baud;
        EXPECT_EQ(cfgetispeed(&t), speed) << baud;
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN), 0u) << baud;
        EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | IXON | IXOFF | ISTRIP | BRKINT), 0u) << baud;
        EXPECT_EQ(t.c_oflag & OPOST, 0u) << baud;
        EXPECT_EQ(t.c_cflag & (CRTSCTS | PARENB | CSTOPB), 0u) << baud;
        EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8)) << baud;
        port.close();
    }
}

TEST_F(ComPortTest, OpeningAgainClosesTheFirstHandle)
{
    const int before = openDescriptors();
    ASSERT_TRUE(openPort());
    EXPECT_EQ(openDescriptors(), before + 1);
    ASSERT_TRUE(openPort());
    EXPECT_EQ(openDescriptors(), before + 1);
    port.close();
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_FALSE(port.isOpen());
}

TEST_F(ComPortTest, QueueCountsAndClosedPort)
{
    uint8_t buf[8] = {};
    EXPECT_EQ(port.bytesWaiting(), -1);
    EXPECT_EQ(port.bytesToWrite(), -1);
    EXPECT_EQ(port.read(buf, 1), 0u);
    EXPECT_EQ(port.write(buf, 1), 0u);

    ASSERT_TRUE(openPort());
    EXPECT_EQ(port.bytesWaiting(), 0);
    EXPECT_GE(port.bytesToWrite(), 0);
    pty->send("HELLO");
    waitForQueue(5);
    EXPECT_EQ(port.bytesWaiting(), 5);
    EXPECT_EQ(port.read(buf, 3), 3u);
    EXPECT_EQ(port.bytesWaiting(), 2);
    port.clearInput();
    EXPECT_EQ(port.bytesWaiting(), 0);

    const uint8_t command[] = {'S', 0x05};
    EXPECT_EQ(port.write(command, 2), 2u);
    EXPECT_EQ(pty->receive(200), std::string("S\x05"));
}

// Part of a reply held out of the driver: still counted and read first, in order, and
// a wait wakes only for what comes after it.
TEST_F(ComPortTest, HeldBytesCountAndReadFirstAndDoNotWakeAWait)
{
    ASSERT_TRUE(openPort());
    pty->send("ab");
    waitForQueue(2);
    ASSERT_TRUE(port.holdQueued());
    EXPECT_EQ(port.bytesWaiting(), 2);
    EXPECT_EQ(port.bytesNotHeld(), 0);
    const auto start = std::chrono::steady_clock::now();
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        pty->send("c");
    });
    port.waitForInput(2000);
    const auto took = std::chrono::steady_clock::now() - start;
    late.join();
    EXPECT_GE(took, std::chrono::milliseconds(25)) << "the wait returned before the new byte";
    EXPECT_LT(took, std::chrono::milliseconds(1000)) << "the new byte did not wake the wait";
    waitForQueue(3);
    EXPECT_EQ(port.bytesWaiting(), 3);

    uint8_t buf[4] = {};
    ASSERT_EQ(port.read(buf, 1), 1u);
    EXPECT_EQ(buf[0], 'a');
    ASSERT_EQ(port.read(buf, 2), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 2), "bc");
    EXPECT_EQ(port.bytesWaiting(), 0);

    // Purge and close drop held bytes with the driver's.
    pty->send("de");
    waitForQueue(2);
    ASSERT_TRUE(port.holdQueued());
    port.clearInput();
    EXPECT_EQ(port.bytesWaiting(), 0);
    pty->send("f");
    waitForQueue(1);
    ASSERT_TRUE(port.holdQueued());
    port.close();
    ASSERT_TRUE(openPort());
    EXPECT_EQ(port.bytesWaiting(), 0);
}

// The far end hung up (a USB adapter unplugged leaves its tty so): whatever the loader
// does first notices it, and from then on the counts say -1 and waits end at once,
// so that nothing waits out a command's limit on a device that is gone.
TEST_F(ComPortTest, AHungUpDeviceIsLostWhateverNoticesItFirst)
{
    uint8_t buf[4] = {'I'};
    const struct {
        const char* name;
        std::function<void(SerialPort&)> first;
    } cases[] = {
        {"wait", [](SerialPort& p) { p.waitForInput(2000); }},
        {"write", [&buf](SerialPort& p) { EXPECT_EQ(p.write(buf, 1), 0u); }},
        {"read", [&buf](SerialPort& p) { EXPECT_EQ(p.read(buf, 1), 0u); }},
        {"queue query", [](SerialPort& p) { EXPECT_EQ(p.bytesWaiting(), -1); }},
        {"hold", [](SerialPort& p) { EXPECT_FALSE(p.holdQueued()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pty.reset(); // its link goes with it
        pty = std::make_unique<PtyPair>(dir + "/hc");
        ASSERT_TRUE(openPort());
        EXPECT_FALSE(port.lost());
        pty->hangUp();
        const auto start = std::chrono::steady_clock::now();
        c.first(port);
        EXPECT_TRUE(port.lost());
        EXPECT_EQ(port.bytesWaiting(), -1);
        EXPECT_EQ(port.bytesToWrite(), -1);
        port.waitForInput(2000);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000))
            << "a wait on a lost port slept";
        port.close();
    }
    // The next open starts afresh.
    pty.reset();
    pty = std::make_unique<PtyPair>(dir + "/hc");
    ASSERT_TRUE(openPort());
    EXPECT_FALSE(port.lost());
    EXPECT_EQ(port.bytesWaiting(), 0);
}

TEST_F(ComPortTest, ReceiveQueueStartsEmptyAfterOpen)
{
    ASSERT_TRUE(openPort());
    port.close();
    pty->send("stale reply");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(openPort());
    EXPECT_EQ(port.bytesWaiting(), 0);
}

TEST_F(ComPortTest, ReadTimesOutOnAShortReply)
{
    ASSERT_TRUE(openPort());
    pty->send("ab");
    uint8_t buf[4] = {};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(port.read(buf, 4), 2u); // the 30 ms gap after the last byte ends it
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::milliseconds(400)); // well before the 508 ms total limit
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 2), "ab");
}

TEST_F(ComPortTest, SecondOpenOfAPortInUseFails)
{
    ASSERT_TRUE(openPort());
    SerialPort second;
    EXPECT_FALSE(second.open(port.deviceName(), 9600));
    EXPECT_EQ(second.lastOpenError(), SerialPort::OpenError::InUse);
    port.close();
    EXPECT_TRUE(second.reopen()); // released again once the first user is done
}

// A line as a terminal program leaves it: cooked, 8-N-2 at 9600, hang-up on close (a
// pseudo-terminal keeps 8 bits and no parity whatever it is told).
termios cookedAt9600(termios t)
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

::testing::AssertionResult sameSettings(const termios& a, const termios& b)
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
    const termios cooked = cookedAt9600(pty->slaveSettings());
    pty->setSlaveSettings(cooked);
    const termios found = pty->slaveSettings(); // as the pseudo-terminal took them
    const std::string device = pty->linkPath();
    const struct {
        const char* name;
        std::function<void(SerialPort&)> use;
    } uses[] = {
        {"one pass",
         [&](SerialPort& p) {
             ASSERT_TRUE(p.open(device, 115200));
             p.close();
         }},
        {"held passes",
         [&](SerialPort& p) {
             p.holdDevice();
             ASSERT_TRUE(p.open(device, 115200));
             p.close();
             ASSERT_TRUE(p.open(device, 57600));
             p.close();
             p.releaseDevice();
         }},
        {"a rate it cannot set", [&](SerialPort& p) { EXPECT_FALSE(p.open(device, 12345)); }},
        {"closed by its end", [&](SerialPort& p) { ASSERT_TRUE(p.open(device, 115200)); }},
    };
    for (const auto& use : uses) {
        SCOPED_TRACE(use.name);
        pty->setSlaveSettings(cooked);
        {
            SerialPort user;
            use.use(user);
        }
        EXPECT_TRUE(sameSettings(pty->slaveSettings(), found));
    }
}

// Held between passes, the device stays open and locked: a second user cannot get in,
// the next pass goes on with the same descriptor, and releasing lets the other in.
TEST_F(ComPortTest, AHeldDeviceStaysTakenBetweenPasses)
{
    const int before = openDescriptors();
    port.holdDevice();
    ASSERT_TRUE(openPort());
    port.close();
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(port.bytesWaiting(), -1);
    EXPECT_EQ(openDescriptors(), before + 1);

    SerialPort other;
    EXPECT_FALSE(other.open(port.deviceName(), 9600));
    EXPECT_EQ(other.lastOpenError(), SerialPort::OpenError::InUse);

    pty->send("stale");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(openPort(9600));
    EXPECT_EQ(openDescriptors(), before + 1);
    EXPECT_EQ(port.bytesWaiting(), 0) << "a held device's next pass must start empty too";
    const termios now = pty->slaveSettings();
    EXPECT_EQ(cfgetospeed(&now), static_cast<speed_t>(B9600));
    port.close();

    port.releaseDevice();
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_TRUE(other.reopen());
}

TEST_F(ComPortTest, TraceShowsEveryByteBothWays)
{
    std::vector<std::string> lines;
    port.setTrace([&](const std::string& line) { lines.push_back(line); });
    ASSERT_TRUE(openPort());
    const uint8_t command[] = {'I'};
    port.write(command, 1);
    pty->send(std::string("\x00\x02\x03", 3));
    waitForQueue(3);
    uint8_t buf[3];
    port.read(buf, 3);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("115200 > 49"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("115200 < 00 02 03"), std::string::npos) << lines[1];
}
} // namespace

#ifdef __linux__
// The timer slack is a thread's: ports open on two threads at once (the bench's
// workers) each get the fine timer for their own sleeps, and each thread gets its
// own slack back when its port closes, whichever closes first.
TEST_F(ComPortTest, EachThreadWithAnOpenPortHasTheFineTimer)
{
    PtyPair secondPty(dir + "/hc2");
    const auto slack = [] { return prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0); };
    std::atomic<int> step{0};
    auto waitFor = [&](int s) {
        for (int i = 0; i < 5000 && step.load() < s; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    long firstOpen = 0, firstAfter = 0, secondOpen = 0, secondAfter = 0;
    const long firstOwn = 200000, secondOwn = 300000;
    std::thread first([&] {
        prctl(PR_SET_TIMERSLACK, firstOwn, 0, 0, 0);
        SerialPort p;
        if (p.open(pty->linkPath(), 9600))
            firstOpen = slack();
        step = 1;
        waitFor(2); // the other thread's port is open too
        p.close();
        firstAfter = slack();
        step = 3;
    });
    std::thread second([&] {
        prctl(PR_SET_TIMERSLACK, secondOwn, 0, 0, 0);
        waitFor(1);
        SerialPort p;
        if (p.open(secondPty.linkPath(), 9600))
            secondOpen = slack();
        step = 2;
        waitFor(3); // closed after the first thread's
        p.close();
        secondAfter = slack();
    });
    first.join();
    second.join();
    EXPECT_EQ(firstOpen, 1000);
    EXPECT_EQ(secondOpen, 1000) << "a port opened while another thread's is open";
    EXPECT_EQ(firstAfter, firstOwn);
    EXPECT_EQ(secondAfter, secondOwn);
}
#endif
