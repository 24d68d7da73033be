// A device that answers with a stream of random bytes is no HC: the scan must move on
// from it after its identifies, and the update must never write to it.
#include "FlashCheck.h"
#include "Messages.h"
#include "NoisyPeer.h"
#include "ReliabilityFixture.h"
#include "SyntheticImage.h"

#include <algorithm>

namespace {
using Reliability::Bytes;

constexpr int NoisyCom = 3;

// Four identifies, one per rate, and not one byte of anything else.
void ExpectOnlyIdentifies(const NoisyPeer& peer)
{
    const Bytes got = peer.Received();
    EXPECT_EQ(got.size(), 4u);
    EXPECT_TRUE(std::all_of(got.begin(), got.end(), [](uint8_t b) { return b == 'I'; }))
        << "the loader sent the noisy device more than identifies";
}

TEST_F(ReliabilityTest, ARandomTalkerAloneIsNoHandControl)
{
    NoisyPeer peer(ports.LinkFor(NoisyCom));
    const std::string path = ports.Folder() + "/small.QVF";
    Reliability::WriteFile(path, Bytes(16, 0xFF));
    ChooseImage(path, true);
    const int before = Reliability::OpenDescriptors();

    EXPECT_EQ(updater.Update(request).outcome, TOutcome::LinkFailed);

    EXPECT_EQ(observer.ErrorMessages(), std::vector<std::string>{Msg::NoHC});
    EXPECT_EQ(observer.linkFailures, std::vector<bool>{true}); // the box goes back to COM1
    ExpectReleased(before);
    ExpectOnlyIdentifies(peer);
}

TEST_F(ReliabilityTest, TheScanPassesARandomTalkerAndUpdatesTheHandControlBeyondIt)
{
    NoisyPeer peer(ports.LinkFor(NoisyCom));
    SimHC hc;
    ASSERT_TRUE(hc.Start(ports.LinkFor(255)));
    ImageSpec wanted;
    wanted.program = TImageFill::Blank;
    wanted.database = TImageFill::Blank;
    const Bytes image = MakeSyntheticImage(wanted);
    const std::string path = ports.Folder() + "/blank.QVF";
    Reliability::WriteFile(path, image);
    ChooseImage(path, true);
    const int before = Reliability::OpenDescriptors();

    const TUpdateResult result = updater.Update(request);

    EXPECT_EQ(result.outcome, TOutcome::Done);
    EXPECT_EQ(observer.status, Msg::Complete);
    EXPECT_EQ(result.portName, "COM255");
    EXPECT_EQ(observer.linkedPorts, std::vector<std::string>{"COM255"});
    ExpectReleased(before);
    ExpectOnlyIdentifies(peer);
    ASSERT_TRUE(hc.Stop());
    EXPECT_TRUE(FlashCheck::HoldsImage(hc.Flash(), image, true));
}
} // namespace
