// TCOMPort's Windows backend on a COM port that Wine maps to the simulator's
// pseudo-terminal. The simulator answers only when the line really is at its rate
// and raw, so an answer proves what reached the tty; its record shows what came
// at any other setting.
#include "ComPort.h"
#include "SimIdentity.h"
#include "SimRecordFile.h"
#include "WineTestOptions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

namespace {
using Clock = std::chrono::steady_clock;

int MillisecondsSince(Clock::time_point start)
{
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

bool WaitForQueued(TCOMPort& port, int32_t count, int milliseconds)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    while (port.InQueCount() < count) {
        if (Clock::now() >= deadline)
            return false;
        port.WaitForInput(10);
    }
    return true;
}

void OpenSimPort(TCOMPort& port, int baud)
{
    port.DeviceName = WineTestOptions().port;
    port.BaudRate = baud;
    ASSERT_TRUE(port.Open()) << port.DeviceName << " at " << baud;
}

void SendIdentify(TCOMPort& port)
{
    const uint8_t identify = 'I';
    ASSERT_EQ(port.Write(&identify, 1), 1u);
}

// Every identify reply of the simulator must arrive whole and be read whole.
void ExpectIdentityReply(TCOMPort& port)
{
    ASSERT_TRUE(WaitForQueued(port, 7, 2000)) << "no identity reply";
    std::array<uint8_t, 7> reply{};
    ASSERT_EQ(port.Read(reply.data(), 7), 7u);
    EXPECT_EQ(reply, SimIdentityReply);
}
} // namespace

TEST(ComPortWin32, PortThatDoesNotExistStaysClosed)
{
    for (const char* name : {"COM300", "", "\\\\.\\QUORVEL-NO-SUCH-PORT"}) {
        SCOPED_TRACE(name);
        TCOMPort port;
        port.DeviceName = name;
        EXPECT_FALSE(port.Open());
        EXPECT_FALSE(port.Enabled());
        EXPECT_EQ(port.LastOpenError(), TCOMPort::TOpenError::NotFound);
        uint8_t byte = 'I';
        EXPECT_EQ(port.Write(&byte, 1), 0u);
        EXPECT_EQ(port.Read(&byte, 1), 0u);
        EXPECT_EQ(port.InQueCount(), -1);
        EXPECT_EQ(port.OutQueCount(), -1);
    }
}

TEST(ComPortWin32, LineAtTheSimulatorsRateIsAnsweredAndRaw)
{
    REQUIRE_OPTION(WineTestOptions().record);
    TCOMPort port;
    OpenSimPort(port, WineTestOptions().baud);
    EXPECT_TRUE(port.Enabled());
    EXPECT_EQ(port.InQueCount(), 0);
    EXPECT_EQ(port.OutQueCount(), 0);
    SendIdentify(port);
    ExpectIdentityReply(port);

    port.Close();
    EXPECT_FALSE(port.Enabled());
    EXPECT_EQ(port.InQueCount(), -1);
    EXPECT_EQ(port.OutQueCount(), -1);
    uint8_t byte = 'I';
    EXPECT_EQ(port.Write(&byte, 1), 0u);
    EXPECT_EQ(port.Read(&byte, 1), 0u);

    // The simulator saw the byte at the rate asked for, on a raw line: no "mode"
    // complaint (echo, canonical input, CR/LF mapping, XON/XOFF) and nothing ignored.
    const auto pass = EventsOfLastPass(ReadSimRecord(WineTestOptions().record));
    bool identified = false;
    for (const auto& event : pass) {
        EXPECT_EQ(event.what.rfind("mode", 0), std::string::npos) << event.what;
        EXPECT_EQ(event.what.rfind("ignored", 0), std::string::npos) << event.what;
        if (event.what == "cmd I") {
            identified = true;
            EXPECT_EQ(event.baud, WineTestOptions().baud);
        }
    }
    EXPECT_TRUE(identified) << "the simulator took no identify in the last pass";
}

// Wine must pass every rate through to the tty: at a rate other than the
// simulator's the identify goes unanswered, and the record shows it at that rate.
class ComPortWin32OtherRate : public testing::TestWithParam<int> {};

TEST_P(ComPortWin32OtherRate, IsNotAnswered)
{
    REQUIRE_OPTION(WineTestOptions().record);
    const int baud = GetParam();
    if (baud == WineTestOptions().baud)
        GTEST_FAIL() << "the simulator answers at " << baud << ": start it at another rate";
    TCOMPort port;
    OpenSimPort(port, baud);
    SendIdentify(port);
    EXPECT_FALSE(WaitForQueued(port, 1, 700));
    port.Close();

    const auto pass = EventsOfLastPass(ReadSimRecord(WineTestOptions().record));
    ASSERT_FALSE(pass.empty()) << "the simulator saw no open";
    EXPECT_EQ(pass.back().what, "ignored 49");
    EXPECT_EQ(pass.back().baud, baud);
}

INSTANTIATE_TEST_SUITE_P(Rates, ComPortWin32OtherRate, testing::Values(9600, 38400, 57600));

TEST(ComPortWin32, DevicePathNameOpensThePortToo)
{
    TCOMPort port;
    port.DeviceName = "\\\\.\\" + WineTestOptions().port;
    port.BaudRate = WineTestOptions().baud;
    ASSERT_TRUE(port.Open());
    SendIdentify(port);
    ExpectIdentityReply(port);
}

// On Windows the second open of a port that is still open fails (serial drivers
// allow one handle), so this passing there shows the first handle was closed.
// Wine does not enforce that; there it shows that reopening keeps the port usable.
TEST(ComPortWin32, OpenOnAnOpenPortReopensIt)
{
    TCOMPort port;
    OpenSimPort(port, WineTestOptions().baud);
    OpenSimPort(port, WineTestOptions().baud);
    EXPECT_TRUE(port.Enabled());
    SendIdentify(port);
    ExpectIdentityReply(port);
    port.Close();
    EXPECT_FALSE(port.Enabled());
    EXPECT_EQ(port.InQueCount(), -1);
}

TEST(ComPortWin32, OpenStartsWithAnEmptyReceiveQueue)
{
    TCOMPort port;
    OpenSimPort(port, WineTestOptions().baud);
    SendIdentify(port);
    ASSERT_TRUE(WaitForQueued(port, 7, 2000));
    port.Close(); // the reply is left unread in the tty

    OpenSimPort(port, WineTestOptions().baud);
    EXPECT_EQ(port.InQueCount(), 0);
    SendIdentify(port);
    ExpectIdentityReply(port);
    EXPECT_EQ(port.InQueCount(), 0);
}

TEST(ComPortWin32, ReadEndsByItsTimeOuts)
{
    TCOMPort port;
    OpenSimPort(port, WineTestOptions().baud);

    // Nothing comes: the total time-out (500 ms + 2 ms per byte) ends the read. A
    // port left at the driver's time-outs would block here for ever.
    uint8_t buffer[10] = {};
    auto start = Clock::now();
    EXPECT_EQ(port.Read(buffer, 10), 0u);
    EXPECT_GE(MillisecondsSince(start), 450);
    EXPECT_LT(MillisecondsSince(start), 5000);

    // Fewer bytes than asked: the read returns them once the line is quiet.
    SendIdentify(port);
    ASSERT_TRUE(WaitForQueued(port, 7, 2000));
    EXPECT_EQ(port.Read(buffer, 10), 7u);
}

TEST(ComPortWin32, WaitForInputWakesOnInputAndNotOnAClosedPort)
{
    TCOMPort port;
    OpenSimPort(port, WineTestOptions().baud);
    SendIdentify(port);
    auto start = Clock::now();
    port.WaitForInput(3000);
    EXPECT_LT(MillisecondsSince(start), 2500) << "slept on although the reply had come";
    EXPECT_GT(port.InQueCount(), 0);

    port.Close();
    start = Clock::now();
    port.WaitForInput(3000);
    EXPECT_LT(MillisecondsSince(start), 1000);
}

// Part of a reply taken out of the driver stays counted and is read first, and a wait
// then sleeps until more comes (here nothing does) instead of returning at once.
TEST(ComPortWin32, HeldBytesCountAndReadFirstAndDoNotEndAWait)
{
    TCOMPort port;
    OpenSimPort(port, WineTestOptions().baud);
    SendIdentify(port);
    ASSERT_TRUE(WaitForQueued(port, 7, 2000));
    ASSERT_TRUE(port.HoldQueued());
    EXPECT_EQ(port.NewInputCount(), 0);
    EXPECT_EQ(port.InQueCount(), 7);

    const auto start = Clock::now();
    port.WaitForInput(300);
    EXPECT_GE(MillisecondsSince(start), 250) << "woke for bytes it already held";
    std::array<uint8_t, 7> reply{};
    ASSERT_EQ(port.Read(reply.data(), 7), 7u);
    EXPECT_EQ(reply, SimIdentityReply);
    EXPECT_EQ(port.InQueCount(), 0);
}

namespace {
// The port's settings through a handle of the test's own.
bool ReadPortState(DCB& dcb, COMMTIMEOUTS& timeouts)
{
    const std::wstring name = L"\\\\.\\" + std::wstring(WineTestOptions().port.begin(), WineTestOptions().port.end());
    HANDLE handle = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    dcb = DCB{};
    dcb.DCBlength = sizeof dcb;
    const bool ok = GetCommState(handle, &dcb) && GetCommTimeouts(handle, &timeouts);
    CloseHandle(handle);
    return ok;
}

bool WritePortState(const DCB& dcb, const COMMTIMEOUTS& timeouts)
{
    const std::wstring name = L"\\\\.\\" + std::wstring(WineTestOptions().port.begin(), WineTestOptions().port.end());
    HANDLE handle = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    DCB copy = dcb;
    COMMTIMEOUTS times = timeouts;
    const bool ok = SetCommState(handle, &copy) && SetCommTimeouts(handle, &times);
    CloseHandle(handle);
    return ok;
}
} // namespace

// A COM port keeps its settings from one handle to the next: the loader puts back
// what it found, after a pass and after passes with the port held between them.
TEST(ComPortWin32, ThePortIsLeftAsItWasFound)
{
    DCB original{};
    COMMTIMEOUTS originalTimes{};
    ASSERT_TRUE(ReadPortState(original, originalTimes));
    DCB found = original;
    COMMTIMEOUTS foundTimes{};
    found.BaudRate = 9600;
    found.fOutX = TRUE;
    found.fInX = TRUE;
    found.fDtrControl = DTR_CONTROL_ENABLE;
    foundTimes = COMMTIMEOUTS{MAXDWORD, 0, 0, 0, 0};
    ASSERT_TRUE(WritePortState(found, foundTimes));
    ASSERT_TRUE(ReadPortState(found, foundTimes)); // as the driver took them

    for (bool held : {false, true}) {
        SCOPED_TRACE(held ? "held over two passes" : "one pass");
        {
            TCOMPort port;
            if (held)
                port.HoldDevice();
            OpenSimPort(port, WineTestOptions().baud);
            SendIdentify(port);
            ExpectIdentityReply(port);
            port.Close();
            if (held) {
                OpenSimPort(port, WineTestOptions().baud);
                port.Close();
                port.ReleaseDevice();
            }
        }
        DCB after{};
        COMMTIMEOUTS afterTimes{};
        ASSERT_TRUE(ReadPortState(after, afterTimes));
        EXPECT_EQ(after.BaudRate, found.BaudRate);
        EXPECT_EQ(after.fOutX, found.fOutX);
        EXPECT_EQ(after.fInX, found.fInX);
        EXPECT_EQ(after.ByteSize, found.ByteSize);
        EXPECT_EQ(after.Parity, found.Parity);
        EXPECT_EQ(after.StopBits, found.StopBits);
        EXPECT_EQ(afterTimes.ReadIntervalTimeout, foundTimes.ReadIntervalTimeout);
        EXPECT_EQ(afterTimes.ReadTotalTimeoutConstant, foundTimes.ReadTotalTimeoutConstant);
    }
    EXPECT_TRUE(WritePortState(original, originalTimes));
}

// Run against a simulator that goes away as the second identify arrives (--fault
// vanish@I2), as a USB adapter does when it is unplugged: the port notices at once,
// not at a time limit, and from then on says -1 and sends nothing.
TEST(PortLostWin32, AVanishedDeviceIsNoticedAtOnce)
{
    TCOMPort port;
    OpenSimPort(port, WineTestOptions().baud);
    SendIdentify(port);
    ExpectIdentityReply(port);
    EXPECT_FALSE(port.Lost());

    SendIdentify(port); // the simulator vanishes as it arrives
    // In 20 ms slices, as the protocol waits: under Wine a read on a tty that hung up
    // lasts to its time-out, where Windows ends it with the driver's error.
    const auto start = Clock::now();
    while (!port.Lost() && MillisecondsSince(start) < 5000)
        port.WaitForInput(20);
    const int noticedMs = MillisecondsSince(start);
    std::printf("the vanished device was noticed after %d ms\n", noticedMs);
    EXPECT_TRUE(port.Lost());
    EXPECT_LT(noticedMs, 1000);
    EXPECT_EQ(port.InQueCount(), -1);
    EXPECT_EQ(port.OutQueCount(), -1);
    uint8_t byte = 'I';
    EXPECT_EQ(port.Write(&byte, 1), 0u);
    const auto again = Clock::now();
    port.WaitForInput(2000);
    EXPECT_LT(MillisecondsSince(again), 100) << "a wait on a lost port slept";
    port.Close();
}
