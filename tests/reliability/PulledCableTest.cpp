// The cable pulled (or the adapter reset) at each step of an update: the simulated HC
// goes away under the loader (its pseudo-terminal hangs up, as a USB adapter's tty
// does when it is unplugged). The loader must notice at once, not at the command's
// time limit, say so as its own cause naming the port and what to do, never show
// the slow-adapter notice, let go of everything, and a retry once the HC is back
// (after a power cycle: a new simulator with the same flash) must finish the update.
#include "messages/ErrorText.h"
#include "FlashCheck.h"
#include "MatrixImage.h"
#include "messages/Messages.h"
#include "ReliabilityFixture.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

using namespace quorvel;

namespace {

struct Pull {
    const char* name;
    const char* fault; // where the line goes, in the update MatrixImage.h lays out
    HCStep step;       // the command the loader was at
    bool insideChunk;  // the HC was left in the middle of a chunk
};

void PrintTo(const Pull& pull, std::ostream* out) { *out << pull.name; }

const Pull Pulls[] = {
    {"Identify", "vanish@I1", HCStep::Identify, false},
    {"Select", "vanish@S7", HCStep::SelectSegment, false}, // before segment 2's erase
    {"Erase", "vanish@E1", HCStep::EraseSector, false},
    {"ChunkHeader", "vanish@P5", HCStep::ProgramHeader, true}, // the chunk at 0x30000
    {"ChunkData", "cut@D5", HCStep::ProgramData, true},        // halfway into its data
    {"StatusWait", "vanish@D5", HCStep::ProgramData, true},    // all its data in, no status
};

double monotonicSecs()
{
    // The simulator's record is on the same clock (CLOCK_MONOTONIC).
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

class PulledCable : public ReliabilityTest, public ::testing::WithParamInterface<Pull> {};

TEST_P(PulledCable, IsNoticedAtOnceSaysWhatToDoAndTheSameUpdateFinishesAfter)
{
    const Pull& pull = GetParam();
    const std::string image = ports.folder() + "/matrix.QVF";
    Reliability::writeWholeFile(image, matrixImage());
    SimHC hc;
    ASSERT_TRUE(hc.start(ports.linkFor(255), {"--fault", pull.fault}));
    chooseImage(image, false);
    manualPort("COM255");
    const int before = Reliability::openDescriptors();

    const UpdateResult result = updater.update(request);
    const double ended = monotonicSecs();

    expectReleased(before);
    const auto vanished = eventsOfKind(hc.record(), "vanish");
    ASSERT_EQ(vanished.size(), 1u) << "the line did not go: the table no longer matches the update";
    const double pullToExit = ended - vanished[0].time;
    std::printf("pull at %-11s (%s): %.2f ms from the pull to the end of the update\n", pull.name, pull.fault,
                pullToExit * 1000);
    RecordProperty("pull_to_exit_ms", static_cast<int>(pullToExit * 1000));
    // The command's own limit is 0.5 s to 5 s; the pass's closing pause is 0.1 s.
    EXPECT_LT(pullToExit, 1.0) << "the pulled cable was noticed only at the command's time limit";

    ASSERT_EQ(observer.errors.size(), 1u);
    const ErrorReport& shown = observer.errors[0].report;
    const bool linking = pull.step == HCStep::Identify;
    EXPECT_EQ(result.outcome, linking ? Outcome::LinkFailed : Outcome::HCFailed);
    EXPECT_EQ(shown.kind, linking ? ErrorKind::NoHC : ErrorKind::UpdateFailed) << "the message itself stays as it is";
    EXPECT_EQ(shown.cause.step, pull.step) << stepName(shown.cause.step);
    EXPECT_EQ(shown.cause.reason, HCFailure::PortLost);
    if (!linking) {
        EXPECT_EQ(result.failure.step, pull.step);
        EXPECT_EQ(result.failure.reason, HCFailure::PortLost);
    }
    const std::string cause = failureCause(shown);
    EXPECT_NE(cause.find("COM255 went away"), std::string::npos) << cause;
    EXPECT_NE(cause.find("Plug it back in"), std::string::npos) << cause;
    EXPECT_EQ(cause.find("cycle the hand control's power") != std::string::npos, pull.insideChunk) << cause;
    EXPECT_EQ(std::count(observer.noticeHistory.begin(), observer.noticeHistory.end(), true), 0)
        << "a pulled cable is no slow adapter";
    EXPECT_FALSE(statusEverShowed(Msg::Complete));

    // Plugged back in, the HC power-cycled: the same flash, waiting for its first command.
    ASSERT_TRUE(hc.stop());
    SimHC again;
    ASSERT_TRUE(again.start(ports.linkFor(255), {"--flash-in", hc.dumpPath()}));
    observer = RecordingObserver();
    request.enforceDatabase = true; // a database erased by the first run reads as none
    EXPECT_EQ(updater.update(request).outcome, Outcome::Done);
    EXPECT_EQ(observer.status, Msg::Complete);
    ASSERT_TRUE(again.stop());
    EXPECT_TRUE(FlashCheck::holdsImage(again.flash(), matrixImage(), true)) << "after the retry";
}

INSTANTIATE_TEST_SUITE_P(AtEveryStep, PulledCable, ::testing::ValuesIn(Pulls),
                         [](const ::testing::TestParamInfo<Pull>& tested) { return tested.param.name; });

} // namespace
