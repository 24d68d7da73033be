// The simulator serving a serial device that exists already (--device), as it does a
// USB gadget's tty inside a guest. Here the device is a pseudo-terminal pair's slave,
// opened by its path through a link in a folder of the test's own; the test plays the
// loader's side on the master.
#include "PtyPair.h"
#include "SimHC.h"
#include "SimLine.h"
#include "SimRecord.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

std::string Text(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }
Bytes BytesOf(const std::string& text) { return {text.begin(), text.end()}; }

void SetRate(TPtyPair& pty, speed_t speed)
{
    termios line = pty.SlaveSettings();
    cfsetispeed(&line, speed);
    cfsetospeed(&line, speed);
    pty.SetSlaveSettings(line);
}

class HCSimDevice : public ::testing::Test {
protected:
    std::string DevicePath() const { return folder / "ttyGS0"; }

    TempFolder folder{"quorvel-device"};
    std::unique_ptr<TPtyPair> pty = std::make_unique<TPtyPair>(DevicePath());
    SimHC hc;
};

TEST_F(HCSimDevice, ServesTheDeviceRawAtItsRate)
{
    ASSERT_TRUE(hc.StartOnDevice(DevicePath(), {"--hardware", "4.01"}));
    // The simulator set the line up as the HC's UART is: raw 8-N-1 at 115200.
    const termios line = pty->SlaveSettings();
    EXPECT_EQ(cfgetospeed(&line), B115200);
    EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));

    pty->Send(Text(Cmd::Identify()));
    EXPECT_EQ(BytesOf(pty->Receive(1000)), (Bytes{0x00, 0x01, 0x04, 0x0C, 0x04, 0x07, 0x02}));
    pty->Send(Text(Cmd::Select(1)));
    EXPECT_EQ(pty->Receive(1000), "S");
    pty->Send(Text(Cmd::Erase(0)));
    EXPECT_EQ(pty->Receive(1000), "E0");
    // Every byte value crosses unchanged both ways: none is taken for a control.
    Bytes data;
    for (int i = 0; i < 128; ++i)
        data.push_back(static_cast<uint8_t>(i * 2 + 1));
    data[0] = 0x11; // XON
    data[1] = 0x13; // XOFF
    data[2] = 0x0D; // CR
    data[3] = 0x03; // Ctrl-C
    pty->Send(Text(Cmd::Header(128, 0)));
    EXPECT_EQ(pty->Receive(1000), "P");
    pty->Send(Text(data));
    EXPECT_EQ(BytesOf(pty->Receive(1000)), Cmd::GoodStatus(data));
    ASSERT_TRUE(hc.Stop());

    const auto flash = hc.Flash();
    ASSERT_GE(flash.size(), 0x10000u + 128);
    EXPECT_EQ(Bytes(flash.begin() + 0x10000, flash.begin() + 0x10000 + 128), data);
    EXPECT_EQ(hc.Summary().Int("commands.D"), 1);
}

// On a pseudo-terminal pair the peer's rate is the slave's: a real HC would see
// garbage at another rate, so those bytes are not taken.
TEST_F(HCSimDevice, TakesNothingAtARateThePeerSetOtherThanItsOwn)
{
    ASSERT_TRUE(hc.StartOnDevice(DevicePath(), {"--baud", "38400"}));
    SetRate(*pty, B9600);
    pty->Send(Text(Cmd::Identify()));
    EXPECT_EQ(pty->Receive(300), "");
    SetRate(*pty, B38400);
    pty->Send(Text(Cmd::Identify()));
    EXPECT_EQ(pty->Receive(1000).size(), 7u);
    ASSERT_TRUE(hc.Stop());

    const auto ignored = EventsOfKind(hc.Record(), "ignored");
    ASSERT_EQ(ignored.size(), 1u);
    EXPECT_EQ(ignored[0].baud, 9600);
    EXPECT_EQ(hc.Summary().Int("commands.I"), 1);
}

// A pulled cable is no power cycle: the device hangs up, the simulator opens it
// again once it is back, and the HC still waits for the chunk it was told of.
TEST_F(HCSimDevice, AHangUpKeepsTheHCInItsCommandUntilTheDeviceIsBack)
{
    ASSERT_TRUE(hc.StartOnDevice(DevicePath()));
    pty->Send(Text(Cmd::Select(2)));
    EXPECT_EQ(pty->Receive(1000), "S");
    const Bytes data(8, 0x5A);
    pty->Send(Text(Cmd::Header(8, 0x100)));
    EXPECT_EQ(pty->Receive(1000), "P"); // the HC now waits for the chunk's data

    pty->HangUp();
    pty.reset();
    pty = std::make_unique<TPtyPair>(DevicePath()); // the same name, a new device behind it
    ASSERT_TRUE(hc.WaitReappeared());
    // A HC powered on afresh would take these for unknown commands and say nothing.
    pty->Send(Text(data));
    EXPECT_EQ(BytesOf(pty->Receive(1000)), Cmd::GoodStatus(data)) << "the chunk was not taken up where it was";
    ASSERT_TRUE(hc.Stop());

    EXPECT_EQ(EventsOfKind(hc.Record(), "hangup").size(), 1u);
    EXPECT_EQ(hc.Summary().Int("hangups"), 1);
    const auto flash = hc.Flash();
    ASSERT_GE(flash.size(), 0x20100u + 8);
    EXPECT_EQ(Bytes(flash.begin() + 0x20100, flash.begin() + 0x20100 + 8), data);
}

TEST(HCSimDeviceOptions, RefusesWhatIsNoSerialDeviceAndLinkWithDevice)
{
    TempFolder folder{"quorvel-device"};
    SimHC notSerial;
    EXPECT_FALSE(notSerial.StartOnDevice("/dev/null", {}, 2000));
    EXPECT_NE(notSerial.Complaints().find("/dev/null is not a serial device"), std::string::npos)
        << notSerial.Complaints();
    TPtyPair pty(folder / "tty");
    SimHC both;
    EXPECT_FALSE(both.StartOnDevice(pty.LinkPath(), {"--link", folder / "hc"}, 2000));
    EXPECT_NE(both.Complaints().find("give only one of them"), std::string::npos) << both.Complaints();
}

} // namespace
