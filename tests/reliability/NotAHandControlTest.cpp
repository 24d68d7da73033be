// A device that answers with a stream of random bytes is no HC: the scan must move on
// from it after its identifies, and the update must never write to it.
#include "FlashCheck.h"
#include "messages/Messages.h"
#include "NoisyPeer.h"
#include "ReliabilityFixture.h"
#include "SyntheticImage.h"

#include <algorithm>

using namespace quorvel;

namespace {
using Reliability::Bytes;

constexpr int NoisyCom = 3;

// Four identifies, one per rate, and not one byte of anything else.
void expectOnlyIdentifies(const NoisyPeer& peer)
{
    const Bytes got = peer.received();
    EXPECT_EQ(got.size(), 4u);
    EXPECT_TRUE(std::all_of(got.begin(), got.end(), [](uint8_t b) { return b == 'I'; }))
        << "the loader sent the noisy device more than identifies";
}

TEST_F(ReliabilityTest, ARandomTalkerAloneIsNoHandControl)
{
    NoisyPeer peer(ports.linkFor(NoisyCom));
    const std::string path = ports.folder() + "/small.QVF";
    Reliability::writeWholeFile(path, Bytes(16, 0xFF));
    chooseImage(path, true);
    const int before = Reliability::openDescriptors();

    EXPECT_EQ(updater.update(request).outcome, Outcome::LinkFailed);

    EXPECT_EQ(observer.errorMessages(), std::vector<std::string>{Msg::NoHC});
    EXPECT_EQ(observer.linkFailures, std::vector<bool>{true}); // the box goes back to COM1
    expectReleased(before);
    expectOnlyIdentifies(peer);
}

TEST_F(ReliabilityTest, TheScanPassesARandomTalkerAndUpdatesTheHandControlBeyondIt)
{
    NoisyPeer peer(ports.linkFor(NoisyCom));
    SimHC hc;
    ASSERT_TRUE(hc.start(ports.linkFor(255)));
    ImageSpec wanted;
    wanted.program = ImageFill::Blank;
    wanted.database = ImageFill::Blank;
    const Bytes image = makeSyntheticImage(wanted);
    const std::string path = ports.folder() + "/blank.QVF";
    Reliability::writeWholeFile(path, image);
    chooseImage(path, true);
    const int before = Reliability::openDescriptors();

    const UpdateResult result = updater.update(request);

    EXPECT_EQ(result.outcome, Outcome::Done);
    EXPECT_EQ(observer.status, Msg::Complete);
    EXPECT_EQ(result.portName, "COM255");
    EXPECT_EQ(observer.linkedPorts, std::vector<std::string>{"COM255"});
    expectReleased(before);
    expectOnlyIdentifies(peer);
    ASSERT_TRUE(hc.stop());
    EXPECT_TRUE(FlashCheck::holdsImage(hc.flash(), image, true));
}
} // namespace
