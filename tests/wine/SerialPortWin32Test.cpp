// SerialPort's Windows backend on a COM port that Wine maps to the simulator's
// pseudo-terminal. The simulator answers only when the line really is at its rate
// and raw, so an answer proves what reached the tty; its record shows what came
// at any other setting.
#include "link/SerialPort.h"
#include "SimIdentity.h"
#include "RecordReader.h"
#include "WineTestOptions.h"
#include "link/Win32Types.h" // the test looks at the COM port through kernel32 too

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

using namespace quorvel;

namespace {
using Clock = std::chrono::steady_clock;

int millisecondsSince(Clock::time_point start)
{
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

bool waitForQueued(SerialPort& port, int32_t count, int milliseconds)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    while (port.bytesWaiting() < count) {
        if (Clock::now() >= deadline)
            return false;
        port.waitForInput(10);
    }
    return true;
}

void openSimPort(SerialPort& port, int baud)
{
    ASSERT_TRUE(port.open(wineTestOptions().port, baud)) << wineTestOptions().port << " at " << baud;
}

void sendIdentify(SerialPort& port)
{
    const uint8_t identify = 'I';
    ASSERT_EQ(port.write(&identify, 1), 1u);
}

// Every identify reply of the simulator must arrive whole and be read whole.
void expectIdentityReply(SerialPort& port)
{
    ASSERT_TRUE(waitForQueued(port, 7, 2000)) << "no identity reply";
    std::array<uint8_t, 7> reply{};
    ASSERT_EQ(port.read(reply.data(), 7), 7u);
    EXPECT_EQ(reply, SimIdentityReply);
}
} // namespace

TEST(ComPortWin32, PortThatDoesNotExistStaysClosed)
{
    for (const char* name : {"COM300", "", "\\\\.\\QUORVEL-NO-SUCH-PORT"}) {
        SCOPED_TRACE(name);
        SerialPort port;
        EXPECT_FALSE(port.open(name, 9600));
        EXPECT_FALSE(port.isOpen());
        EXPECT_EQ(port.lastOpenError(), SerialPort::OpenError::NotFound);
        uint8_t byte = 'I';
        EXPECT_EQ(port.write(&byte, 1), 0u);
        EXPECT_EQ(port.read(&byte, 1), 0u);
        EXPECT_EQ(port.bytesWaiting(), -1);
        EXPECT_EQ(port.bytesToWrite(), -1);
    }
}

// The scan gives a thread only to a port the system's device namespace has: the
// simulator's port is there (held by another handle or not), a name past COM255 is not.
TEST(ComPortWin32, APortIsSeenPresentWithoutOpeningIt)
{
    EXPECT_TRUE(SerialPort::devicePresent(wineTestOptions().port)) << wineTestOptions().port;
    EXPECT_FALSE(SerialPort::devicePresent("COM300"));
    // Seen present while another handle has it open (the exclusive open refuses a second).
    SerialPort holder;
    openSimPort(holder, 115200);
    EXPECT_TRUE(SerialPort::devicePresent(wineTestOptions().port));
}

TEST(ComPortWin32, LineAtTheSimulatorsRateIsAnsweredAndRaw)
{
    REQUIRE_OPTION(wineTestOptions().record);
    SerialPort port;
    openSimPort(port, wineTestOptions().baud);
    EXPECT_TRUE(port.isOpen());
    EXPECT_EQ(port.bytesWaiting(), 0);
    EXPECT_EQ(port.bytesToWrite(), 0);
    sendIdentify(port);
    expectIdentityReply(port);

    port.close();
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(port.bytesWaiting(), -1);
    EXPECT_EQ(port.bytesToWrite(), -1);
    uint8_t byte = 'I';
    EXPECT_EQ(port.write(&byte, 1), 0u);
    EXPECT_EQ(port.read(&byte, 1), 0u);

    // The simulator saw the byte at the rate asked for, on a raw line: no "mode"
    // complaint (echo, canonical input, CR/LF mapping, XON/XOFF) and nothing ignored.
    const auto pass = eventsOfLastPass(readSimRecord(wineTestOptions().record));
    bool identified = false;
    for (const auto& event : pass) {
        EXPECT_EQ(event.what.rfind("mode", 0), std::string::npos) << event.what;
        EXPECT_EQ(event.what.rfind("ignored", 0), std::string::npos) << event.what;
        if (event.what == "cmd I") {
            identified = true;
            EXPECT_EQ(event.baud, wineTestOptions().baud);
        }
    }
    EXPECT_TRUE(identified) << "the simulator took no identify in the last pass";
}

// Wine must pass every rate through to the tty: at a rate other than the
// simulator's the identify goes unanswered, and the record shows it at that rate.
class ComPortWin32OtherRate : public testing::TestWithParam<int> {};

TEST_P(ComPortWin32OtherRate, IsNotAnswered)
{
    REQUIRE_OPTION(wineTestOptions().record);
    const int baud = GetParam();
    if (baud == wineTestOptions().baud)
        GTEST_FAIL() << "the simulator answers at " << baud << ": start it at another rate";
    SerialPort port;
    openSimPort(port, baud);
    sendIdentify(port);
    EXPECT_FALSE(waitForQueued(port, 1, 700));
    port.close();

    const auto pass = eventsOfLastPass(readSimRecord(wineTestOptions().record));
    ASSERT_FALSE(pass.empty()) << "the simulator saw no open";
    EXPECT_EQ(pass.back().what, "ignored 49");
    EXPECT_EQ(pass.back().baud, baud);
}

INSTANTIATE_TEST_SUITE_P(Rates, ComPortWin32OtherRate, testing::Values(9600, 38400, 57600));

TEST(ComPortWin32, DevicePathNameOpensThePortToo)
{
    SerialPort port;
    ASSERT_TRUE(port.open("\\\\.\\" + wineTestOptions().port, wineTestOptions().baud));
    sendIdentify(port);
    expectIdentityReply(port);
}

// On Windows the second open of a port that is still open fails (serial drivers
// allow one handle), so this passing there shows the first handle was closed.
// Wine does not enforce that; there it shows that reopening keeps the port usable.
TEST(ComPortWin32, OpenOnAnOpenPortReopensIt)
{
    SerialPort port;
    openSimPort(port, wineTestOptions().baud);
    openSimPort(port, wineTestOptions().baud);
    EXPECT_TRUE(port.isOpen());
    sendIdentify(port);
    expectIdentityReply(port);
    port.close();
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(port.bytesWaiting(), -1);
}

TEST(ComPortWin32, OpenStartsWithAnEmptyReceiveQueue)
{
    SerialPort port;
    openSimPort(port, wineTestOptions().baud);
    sendIdentify(port);
    ASSERT_TRUE(waitForQueued(port, 7, 2000));
    port.close(); // the reply is left unread in the tty

    openSimPort(port, wineTestOptions().baud);
    EXPECT_EQ(port.bytesWaiting(), 0);
    sendIdentify(port);
    expectIdentityReply(port);
    EXPECT_EQ(port.bytesWaiting(), 0);
}

TEST(ComPortWin32, ReadEndsByItsTimeOuts)
{
    SerialPort port;
    openSimPort(port, wineTestOptions().baud);

    // Nothing comes: the total time-out (500 ms + 2 ms per byte) ends the read. A
    // port left at the driver's time-outs would block here for ever.
    uint8_t buffer[10] = {};
    auto start = Clock::now();
    EXPECT_EQ(port.read(buffer, 10), 0u);
    EXPECT_GE(millisecondsSince(start), 450);
    EXPECT_LT(millisecondsSince(start), 5000);

    // Fewer bytes than asked: the read returns them once the line is quiet.
    sendIdentify(port);
    ASSERT_TRUE(waitForQueued(port, 7, 2000));
    EXPECT_EQ(port.read(buffer, 10), 7u);
}

TEST(ComPortWin32, WaitForInputWakesOnInputAndNotOnAClosedPort)
{
    SerialPort port;
    openSimPort(port, wineTestOptions().baud);
    sendIdentify(port);
    auto start = Clock::now();
    port.waitForInput(3000);
    EXPECT_LT(millisecondsSince(start), 2500) << "slept on although the reply had come";
    EXPECT_GT(port.bytesWaiting(), 0);

    port.close();
    start = Clock::now();
    port.waitForInput(3000);
    EXPECT_LT(millisecondsSince(start), 1000);
}

// Part of a reply taken out of the driver stays counted and is read first, and a wait
// then sleeps until more comes (here nothing does) instead of returning at once.
TEST(ComPortWin32, HeldBytesCountAndReadFirstAndDoNotEndAWait)
{
    SerialPort port;
    openSimPort(port, wineTestOptions().baud);
    sendIdentify(port);
    ASSERT_TRUE(waitForQueued(port, 7, 2000));
    ASSERT_TRUE(port.holdQueued());
    EXPECT_EQ(port.bytesNotHeld(), 0);
    EXPECT_EQ(port.bytesWaiting(), 7);

    const auto start = Clock::now();
    port.waitForInput(300);
    EXPECT_GE(millisecondsSince(start), 250) << "woke for bytes it already held";
    std::array<uint8_t, 7> reply{};
    ASSERT_EQ(port.read(reply.data(), 7), 7u);
    EXPECT_EQ(reply, SimIdentityReply);
    EXPECT_EQ(port.bytesWaiting(), 0);
}

namespace {
// The port's settings through a handle of the test's own.
bool readPortState(DCB& dcb, COMMTIMEOUTS& timeouts)
{
    const std::wstring name = L"\\\\.\\" + std::wstring(wineTestOptions().port.begin(), wineTestOptions().port.end());
    HANDLE handle = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    dcb = DCB{};
    dcb.DCBlength = sizeof dcb;
    const bool ok = GetCommState(handle, &dcb) && GetCommTimeouts(handle, &timeouts);
    CloseHandle(handle);
    return ok;
}

bool writePortState(const DCB& dcb, const COMMTIMEOUTS& timeouts)
{
    const std::wstring name = L"\\\\.\\" + std::wstring(wineTestOptions().port.begin(), wineTestOptions().port.end());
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
    ASSERT_TRUE(readPortState(original, originalTimes));
    DCB found = original;
    COMMTIMEOUTS foundTimes{};
    found.BaudRate = 9600;
    found.fOutX = TRUE;
    found.fInX = TRUE;
    found.fDtrControl = DTR_CONTROL_ENABLE;
    foundTimes = COMMTIMEOUTS{MAXDWORD, 0, 0, 0, 0};
    ASSERT_TRUE(writePortState(found, foundTimes));
    ASSERT_TRUE(readPortState(found, foundTimes)); // as the driver took them

    for (bool held : {false, true}) {
        SCOPED_TRACE(held ? "held over two passes" : "one pass");
        {
            SerialPort port;
            if (held)
                port.holdDevice();
            openSimPort(port, wineTestOptions().baud);
            sendIdentify(port);
            expectIdentityReply(port);
            port.close();
            if (held) {
                openSimPort(port, wineTestOptions().baud);
                port.close();
                port.releaseDevice();
            }
        }
        DCB after{};
        COMMTIMEOUTS afterTimes{};
        ASSERT_TRUE(readPortState(after, afterTimes));
        EXPECT_EQ(after.BaudRate, found.BaudRate);
        EXPECT_EQ(after.fOutX, found.fOutX);
        EXPECT_EQ(after.fInX, found.fInX);
        EXPECT_EQ(after.ByteSize, found.ByteSize);
        EXPECT_EQ(after.Parity, found.Parity);
        EXPECT_EQ(after.StopBits, found.StopBits);
        EXPECT_EQ(afterTimes.ReadIntervalTimeout, foundTimes.ReadIntervalTimeout);
        EXPECT_EQ(afterTimes.ReadTotalTimeoutConstant, foundTimes.ReadTotalTimeoutConstant);
    }
    EXPECT_TRUE(writePortState(original, originalTimes));
}

// Run against a simulator that goes away as the second identify arrives (--fault
// vanish@I2), as a USB adapter does when it is unplugged: the port notices at once,
// not at a time limit, and from then on says -1 and sends nothing.
TEST(PortLostWin32, AVanishedDeviceIsNoticedAtOnce)
{
    SerialPort port;
    openSimPort(port, wineTestOptions().baud);
    sendIdentify(port);
    expectIdentityReply(port);
    EXPECT_FALSE(port.lost());

    sendIdentify(port); // the simulator vanishes as it arrives
    // In 20 ms slices, as the protocol waits: under Wine a read on a tty that hung up
    // lasts to its time-out, where Windows ends it with the driver's error.
    const auto start = Clock::now();
    while (!port.lost() && millisecondsSince(start) < 5000)
        port.waitForInput(20);
    const int noticedMs = millisecondsSince(start);
    std::printf("the vanished device was noticed after %d ms\n", noticedMs);
    EXPECT_TRUE(port.lost());
    EXPECT_LT(noticedMs, 1000);
    EXPECT_EQ(port.bytesWaiting(), -1);
    EXPECT_EQ(port.bytesToWrite(), -1);
    uint8_t byte = 'I';
    EXPECT_EQ(port.write(&byte, 1), 0u);
    const auto again = Clock::now();
    port.waitForInput(2000);
    EXPECT_LT(millisecondsSince(again), 100) << "a wait on a lost port slept";
    port.close();
}
