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

std::string text(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }
Bytes bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

void setRate(PtyPair& pty, speed_t speed)
{
    termios line = pty.slaveSettings();
    cfsetispeed(&line, speed);
    cfsetospeed(&line, speed);
    pty.setSlaveSettings(line);
}

class HCSimDevice : public ::testing::Test {
protected:
    std::string devicePath() const { return folder / "ttyGS0"; }

    TempFolder folder{"quorvel-device"};
    std::unique_ptr<PtyPair> pty = std::make_unique<PtyPair>(devicePath());
    SimHC hc;
};

TEST_F(HCSimDevice, ServesTheDeviceRawAtItsRate)
{
    ASSERT_TRUE(hc.startOnDevice(devicePath(), {"--hardware", "4.01"}));
    // The simulator set the line up as the HC's UART is: raw 8-N-1 at 115200.
    const termios line = pty->slaveSettings();
    EXPECT_EQ(cfgetospeed(&line), B115200);
    EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));

    pty->send(text(Cmd::identify()));
    EXPECT_EQ(bytesOf(pty->receive(1000)), (Bytes{0x00, 0x01, 0x04, 0x0C, 0x04, 0x07, 0x02}));
    pty->send(text(Cmd::select(1)));
    EXPECT_EQ(pty->receive(1000), "S");
    pty->send(text(Cmd::erase(0)));
    EXPECT_EQ(pty->receive(1000), "E0");
    // Every byte value crosses unchanged both ways: none is taken for a control.
    Bytes data;
    for (int i = 0; i < 128; ++i)
        data.push_back(static_cast<uint8_t>(i * 2 + 1));
    data[0] = 0x11; // XON
    data[1] = 0x13; // XOFF
    data[2] = 0x0D; // CR
    data[3] = 0x03; // Ctrl-C
    pty->send(text(Cmd::header(128, 0)));
    EXPECT_EQ(pty->receive(1000), "P");
    pty->send(text(data));
    EXPECT_EQ(bytesOf(pty->receive(1000)), Cmd::goodStatus(data));
    ASSERT_TRUE(hc.stop());

    const auto flash = hc.flash();
    ASSERT_GE(flash.size(), 0x10000u + 128);
    EXPECT_EQ(Bytes(flash.begin() + 0x10000, flash.begin() + 0x10000 + 128), data);
    EXPECT_EQ(hc.summary().integer("commands.D"), 1);
}

// On a pseudo-terminal pair the peer's rate is the slave's: a real HC would see
// garbage at another rate, so those bytes are not taken.
TEST_F(HCSimDevice, TakesNothingAtARateThePeerSetOtherThanItsOwn)
{
    ASSERT_TRUE(hc.startOnDevice(devicePath(), {"--baud", "38400"}));
    setRate(*pty, B9600);
    pty->send(text(Cmd::identify()));
    EXPECT_EQ(pty->receive(300), "");
    setRate(*pty, B38400);
    pty->send(text(Cmd::identify()));
    EXPECT_EQ(pty->receive(1000).size(), 7u);
    ASSERT_TRUE(hc.stop());

    const auto ignored = eventsOfKind(hc.record(), "ignored");
    ASSERT_EQ(ignored.size(), 1u);
    EXPECT_EQ(ignored[0].baud, 9600);
    EXPECT_EQ(hc.summary().integer("commands.I"), 1);
}

// A pulled cable is no power cycle: the device hangs up, the simulator opens it
// again once it is back, and the HC still waits for the chunk it was told of.
TEST_F(HCSimDevice, AHangUpKeepsTheHCInItsCommandUntilTheDeviceIsBack)
{
    ASSERT_TRUE(hc.startOnDevice(devicePath()));
    pty->send(text(Cmd::select(2)));
    EXPECT_EQ(pty->receive(1000), "S");
    const Bytes data(8, 0x5A);
    pty->send(text(Cmd::header(8, 0x100)));
    EXPECT_EQ(pty->receive(1000), "P"); // the HC now waits for the chunk's data

    pty->hangUp();
    pty.reset();
    pty = std::make_unique<PtyPair>(devicePath()); // the same name, a new device behind it
    ASSERT_TRUE(hc.waitReappeared());
    // A HC powered on afresh would take these for unknown commands and say nothing.
    pty->send(text(data));
    EXPECT_EQ(bytesOf(pty->receive(1000)), Cmd::goodStatus(data)) << "the chunk was not taken up where it was";
    ASSERT_TRUE(hc.stop());

    EXPECT_EQ(eventsOfKind(hc.record(), "hangup").size(), 1u);
    EXPECT_EQ(hc.summary().integer("hangups"), 1);
    const auto flash = hc.flash();
    ASSERT_GE(flash.size(), 0x20100u + 8);
    EXPECT_EQ(Bytes(flash.begin() + 0x20100, flash.begin() + 0x20100 + 8), data);
}

TEST(HCSimDeviceOptions, RefusesWhatIsNoSerialDeviceAndLinkWithDevice)
{
    TempFolder folder{"quorvel-device"};
    SimHC notSerial;
    EXPECT_FALSE(notSerial.startOnDevice("/dev/null", {}, 2000));
    EXPECT_NE(notSerial.complaints().find("/dev/null is not a serial device"), std::string::npos)
        << notSerial.complaints();
    PtyPair pty(folder / "tty");
    SimHC both;
    EXPECT_FALSE(both.startOnDevice(pty.linkPath(), {"--link", folder / "hc"}, 2000));
    EXPECT_NE(both.complaints().find("give only one of them"), std::string::npos) << both.complaints();
}

} // namespace
