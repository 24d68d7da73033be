// Port names and devices that lead to no HC: each ends with the link failure message,
// no crash, nothing sent anywhere and the port closed. A HC is running at COM7 all
// along, so a loader that strayed onto it would be caught.
#include "Messages.h"
#include "ReliabilityFixture.h"

#include <cctype>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {
using Reliability::Bytes;

constexpr int HCCom = 7;

class PortTest : public ReliabilityTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(hc.Start(ports.LinkFor(HCCom)));
        image = ports.Folder() + "/any.QVF";
        Reliability::WriteFile(image, Bytes(16, 0xFF));
        ChooseImage(image, true);
    }

    void UpdateAndExpectNoHC(const std::string& portText)
    {
        ManualPort(portText);
        const int before = Reliability::OpenDescriptors();
        EXPECT_EQ(updater.Update(request).outcome, TOutcome::LinkFailed);
        EXPECT_EQ(observer.ErrorMessages(), std::vector<std::string>{Msg::NoHC});
        // Not auto-detecting: the port box keeps the user's text.
        EXPECT_EQ(observer.linkFailures, std::vector<bool>{false});
        ExpectReleased(before);
        ASSERT_TRUE(hc.Stop());
        EXPECT_TRUE(Reliability::CommandsSeen(hc).empty());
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
        text = ports.Folder() + "/ttyUSB99";
    UpdateAndExpectNoHC(text);
}

INSTANTIATE_TEST_SUITE_P(Names, BadPort,
                         ::testing::Values("", "COM", "COM0", "COM256", "COMx", "COM 7x", "COM-7", "7",
                                           "COM99999999999999999999", "<missing path>", "/dev/null",
                                           "<regular file>"),
                         [](const ::testing::TestParamInfo<const char*>& tested) {
                             std::string name;
                             for (const char* c = tested.param; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return "Case" + std::to_string(tested.index) + "_" + name;
                         });

// The HC's port held by another program: a second TCOMPort (as a second loader
// would), or a plain descriptor with a lock on it.
TEST_F(HeldPort, APortHeldByAnotherLoaderIsNotUsed)
{
    TCOMPort other;
    other.DeviceName = "COM" + std::to_string(HCCom);
    ASSERT_TRUE(other.Open());
    UpdateAndExpectNoHC(other.DeviceName);
    EXPECT_TRUE(other.Enabled());
}

TEST_F(HeldPort, APortLockedByAnotherProgramIsNotUsed)
{
    const int held = open(ports.LinkFor(HCCom).c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    UpdateAndExpectNoHC("COM" + std::to_string(HCCom));
    close(held);
}
} // namespace
