// The auto-detect scan with several serial ports: silent ones ahead of the HC, two
// HCs, a port another program holds. Every port is tried at once, yet the HC taken
// and the ports-tried list are those of the table's order, every observer call
// comes from the operation's own thread, and every other port is left as it was.
#include "messages/Messages.h"
#include "PtyPair.h"
#include "SimCoreFixture.h"

#include <algorithm>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

using namespace quorvel;

namespace {

// The recording observer, noting each call made from another thread than the one
// that started the operation.
class SameThreadObserver : public RecordingObserver {
public:
    void statusChanged(const Status& shown) override
    {
        note("statusChanged");
        RecordingObserver::statusChanged(shown);
    }
    void portTried(const std::string& portName) override
    {
        note("portTried " + portName);
        RecordingObserver::portTried(portName);
    }
    void linked(const std::string& portName, const HCIdentity& identity) override
    {
        note("linked " + portName);
        RecordingObserver::linked(portName, identity);
    }
    void errorOccurred(const ErrorReport& error) override
    {
        note("errorOccurred");
        RecordingObserver::errorOccurred(error);
    }

    std::vector<std::string> fromOtherThreads;

private:
    void note(const std::string& call)
    {
        if (std::this_thread::get_id() != m_operationThread)
            fromOtherThreads.push_back(call);
    }
    std::thread::id m_operationThread = std::this_thread::get_id();
};

class SimScanTest : public SimCoreTest {
protected:
    // Pseudo-terminals nobody answers on at COM`first`..COM`last`, each set to the
    // settings another program left it at.
    void silentPorts(int first, int last)
    {
        for (int com = first; com <= last; ++com) {
            silent.push_back(std::make_unique<PtyPair>(ports.linkFor(com)));
            termios settings = silent.back()->slaveSettings();
            cfsetispeed(&settings, B4800);
            cfsetospeed(&settings, B4800);
            settings.c_lflag |= ICANON | ECHO;
            silent.back()->setSlaveSettings(settings);
        }
    }

    // Each silent port was left at its own settings.
    void expectLeftAsFound()
    {
        for (const auto& pty : silent) {
            const termios after = pty->slaveSettings();
            EXPECT_EQ(cfgetospeed(&after), static_cast<speed_t>(B4800)) << pty->linkPath();
            EXPECT_TRUE(after.c_lflag & ICANON) << pty->linkPath();
            EXPECT_TRUE(after.c_lflag & ECHO) << pty->linkPath();
        }
    }

    static std::vector<std::string> comNames(int first, int last)
    {
        std::vector<std::string> names;
        for (int com = first; com <= last; ++com)
            names.push_back("COM" + std::to_string(com));
        return names;
    }

    std::vector<std::unique_ptr<PtyPair>> silent;
    SameThreadObserver seen;
    SerialPort scanPort;
    Updater scanUpdater{scanPort, seen};
};

// The HC behind eight silent ports: found, the update runs on the device the scan
// moved into the updater's port, and the list of ports tried is the eight, in order.
TEST_F(SimScanTest, EightSilentPortsAheadOfTheHC)
{
    silentPorts(1, 8);
    startHC({"--baud", "38400"}, 9);
    request.imagePath = makeImage({.program = ImageFill::Half, .database = ImageFill::Blank});

    const UpdateResult result = scanUpdater.update(request);

    ASSERT_EQ(result.outcome, Outcome::Done);
    EXPECT_EQ(result.portName, "COM9");
    EXPECT_EQ(result.identity.baudRate, 38400);
    EXPECT_EQ(seen.portsTried, comNames(1, 9));
    EXPECT_EQ(seen.linkedPorts, std::vector<std::string>{"COM9"});
    EXPECT_EQ(seen.statusShown(Msg::Complete), 1);
    EXPECT_TRUE(seen.fromOtherThreads.empty()) << seen.fromOtherThreads.front();
    std::vector<std::string> tried;
    for (const PortAttempt& attempt : result.tried) {
        tried.push_back(attempt.name);
        EXPECT_EQ(attempt.what, PortAttempt::What::Silent) << attempt.name;
    }
    EXPECT_EQ(tried, comNames(1, 8));
    EXPECT_TRUE(result.busyPorts.empty());
    EXPECT_FALSE(scanPort.isOpen());
    // Each silent port heard the identify at all four rates, and nothing after it.
    for (const auto& pty : silent)
        EXPECT_EQ(pty->receive(50), "IIII") << pty->linkPath();
    expectLeftAsFound();
    ASSERT_TRUE(hc.stop());
    const std::vector<uint8_t> image = makeSyntheticImage({.program = ImageFill::Half, .database = ImageFill::Blank});
    const std::vector<uint8_t> flash = hc.flash();
    ASSERT_EQ(flash.size(), image.size());
    EXPECT_TRUE(std::equal(image.begin() + 0x8000, image.begin() + 0x60000, flash.begin() + 0x8000))
        << "the program region";
}

// Two HCs: the one at the lower number is taken even when the other answers well
// before it; the other is let go, free for another program at once.
TEST_F(SimScanTest, OfTwoHCsTheLowerNumberedIsTakenEvenWhenTheOtherAnswersFirst)
{
    silentPorts(1, 2);
    startHC({"--latency-ms", "300", "--hardware", "4.02"}, 3);
    SimHC quick;
    ASSERT_TRUE(quick.start(ports.linkFor(5)));

    const UpdateResult result = scanUpdater.reportVersion(request);

    ASSERT_TRUE(result.linked);
    EXPECT_EQ(result.portName, "COM3");
    EXPECT_EQ(result.identity.hardwareMajor(), 4);
    EXPECT_EQ(scanPort.deviceName(), "COM3");
    EXPECT_EQ(seen.portsTried, comNames(1, 3));
    EXPECT_EQ(seen.linkedPorts, std::vector<std::string>{"COM3"});
    EXPECT_TRUE(seen.fromOtherThreads.empty()) << seen.fromOtherThreads.front();
    EXPECT_EQ(result.tried.size(), 2u);
    // Held by nobody: the scan let COM5 go, and the version report COM3.
    for (const char* name : {"COM3", "COM5"}) {
        SerialPort other;
        EXPECT_TRUE(other.holdDevice(name, 115200)) << name;
    }
    expectLeftAsFound();
    ASSERT_TRUE(hc.stop());
    ASSERT_TRUE(quick.stop());
    double slowReply = 0, quickReply = 0;
    for (const SimEvent& e : hc.record())
        if (e.kind == "reply" && !slowReply)
            slowReply = e.time;
    for (const SimEvent& e : quick.record())
        if (e.kind == "reply" && !quickReply)
            quickReply = e.time;
    ASSERT_GT(quickReply, 0) << "COM5 was tried and answered";
    ASSERT_GT(slowReply, 0);
    EXPECT_LT(quickReply, slowReply) << "COM5 answered first";
}

// A port another program holds among silent ones, and no HC: the list says which was
// held, the others silent, and the held one is left to its holder.
TEST_F(SimScanTest, APortHeldAmongSilentOnesIsNamedBusy)
{
    silentPorts(1, 4);
    const int holder = ::open(ports.linkFor(2).c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);

    const UpdateResult result = scanUpdater.reportVersion(request);
    ::close(holder);

    EXPECT_EQ(result.outcome, Outcome::LinkFailed);
    EXPECT_EQ(result.busyPorts, std::vector<std::string>{"COM2"});
    EXPECT_EQ(seen.errorMessages(), std::vector<std::string>{Msg::NoHC});
    EXPECT_EQ(seen.portsTried.size(), 255u);
    EXPECT_TRUE(seen.fromOtherThreads.empty()) << seen.fromOtherThreads.front();
    ASSERT_GE(result.tried.size(), 4u);
    const PortAttempt::What expected[] = {PortAttempt::What::Silent, PortAttempt::What::NotOpened,
                                          PortAttempt::What::Silent, PortAttempt::What::Silent};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(result.tried[i].name, "COM" + std::to_string(i + 1));
        EXPECT_EQ(result.tried[i].what, expected[i]) << result.tried[i].name;
    }
    EXPECT_EQ(result.tried[1].openError, SerialPort::OpenError::InUse);
    EXPECT_EQ(silent[1]->receive(50), "") << "the held port heard nothing";
    for (size_t i = 4; i < result.tried.size(); ++i)
        EXPECT_TRUE(result.tried[i].noDevice() || result.tried[i].what == PortAttempt::What::Console)
            << result.tried[i].name;
    expectLeftAsFound();
}

} // namespace
