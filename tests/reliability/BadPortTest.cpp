// Port names and devices that lead to no HC: each ends with the link failure message,
// no crash, nothing sent anywhere and the port closed. A HC is running at COM7 all
// along, so a loader that strayed onto it would be caught.
#include "messages/Messages.h"
#include "ReliabilityFixture.h"

#include <cctype>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace quorvel;

namespace {
using Reliability::Bytes;

constexpr int HCCom = 7;

class PortTest : public ReliabilityTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(hc.start(ports.linkFor(HCCom)));
        image = ports.folder() + "/any.QVF";
        Reliability::writeWholeFile(image, Bytes(16, 0xFF));
        chooseImage(image, true);
    }

    void updateAndExpectNoHC(const std::string& portText)
    {
        manualPort(portText);
        const int before = Reliability::openDescriptors();
        EXPECT_EQ(updater.update(request).outcome, Outcome::LinkFailed);
        EXPECT_EQ(observer.errorMessages(), std::vector<std::string>{Msg::NoHC});
        // Not auto-detecting: the port box keeps the user's text.
        EXPECT_EQ(observer.linkFailures, std::vector<bool>{false});
        expectReleased(before);
        ASSERT_TRUE(hc.stop());
        EXPECT_TRUE(Reliability::commandsSeen(hc).empty());
    }

    SimHC hc;
    std::string image;
};

class BadPort : public PortTest, public ::testing::WithParamInterface<const char*> {};
using HeldPort = PortTest;

TEST_P(BadPort, EndsWithTheLinkFailure)
{
    std::string text = GetParam();
    if (text == "<regular file>")
        text = image;
    if (text == "<missing path>")
        text = ports.folder() + "/ttyUSB99";
    updateAndExpectNoHC(text);
}

INSTANTIATE_TEST_SUITE_P(Names, BadPort,
                         ::testing::Values("", "COM", "COM0", "COM256", "COMx", "COM 7x", "COM-7", "7",
                                           "COM99999999999999999999", "<missing path>", "/dev/null", "<regular file>"),
                         [](const ::testing::TestParamInfo<const char*>& tested) {
                             std::string name;
                             for (const char* c = tested.param; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return "Case" + std::to_string(tested.index) + "_" + name;
                         });

// The HC's port held by another program: a second SerialPort (as a second loader
// would), or a plain descriptor with a lock on it.
TEST_F(HeldPort, APortHeldByAnotherLoaderIsNotUsed)
{
    SerialPort other;
    ASSERT_TRUE(other.open("COM" + std::to_string(HCCom), 9600));
    updateAndExpectNoHC(other.deviceName());
    EXPECT_TRUE(other.isOpen());
}

TEST_F(HeldPort, APortLockedByAnotherProgramIsNotUsed)
{
    const int held = open(ports.linkFor(HCCom).c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    updateAndExpectNoHC("COM" + std::to_string(HCCom));
    close(held);
}
} // namespace
