// The cable pulled (or the adapter reset) at each step of an update: the simulated HC
// goes away under the loader (its pseudo-terminal hangs up, as a USB adapter's tty
// does when it is unplugged). The loader must notice at once, not at the command's
// time limit, say so as its own cause naming the port and what to do, never show
// the slow-adapter notice, let go of everything, and a retry once the HC is back
// (after a power cycle: a new simulator with the same flash) must finish the update.
#include "FailureCause.h"
#include "FlashCheck.h"
#include "MatrixImage.h"
#include "Messages.h"
#include "ReliabilityFixture.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

struct TPull {
    const char* name;
    const char* fault; // where the line goes, in the update MatrixImage.h lays out
    THCStep step;      // the command the loader was at
    bool insideChunk;  // the HC was left in the middle of a chunk
};

void PrintTo(const TPull& pull, std::ostream* out) { *out << pull.name; }

const TPull Pulls[] = {
    {"Identify", "vanish@I1", THCStep::Identify, false},
    {"Select", "vanish@S7", THCStep::SelectSegment, false}, // before segment 2's erase
    {"Erase", "vanish@E1", THCStep::EraseSector, false},
    {"ChunkHeader", "vanish@P5", THCStep::ProgramHeader, true}, // the chunk at 0x30000
    {"ChunkData", "cut@D5", THCStep::ProgramData, true},      // halfway into its data
    {"StatusWait", "vanish@D5", THCStep::ProgramData, true},  // all its data in, no status
};

double MonotonicSecs()
{
    // The simulator's record is on the same clock (CLOCK_MONOTONIC).
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

class PulledCable : public ReliabilityTest, public ::testing::WithParamInterface<TPull> {};

TEST_P(PulledCable, IsNoticedAtOnceSaysWhatToDoAndTheSameUpdateFinishesAfter)
{
    const TPull& pull = GetParam();
    const std::string image = ports.Folder() + "/matrix.QVF";
    Reliability::WriteFile(image, MatrixImage());
    SimHC hc;
    ASSERT_TRUE(hc.Start(ports.LinkFor(255), {"--fault", pull.fault}));
    ChooseImage(image, false);
    ManualPort("COM255");
    const int before = Reliability::OpenDescriptors();

    const TUpdateResult result = updater.Update(request);
    const double ended = MonotonicSecs();

    ExpectReleased(before);
    const auto vanished = EventsOfKind(hc.Record(), "vanish");
    ASSERT_EQ(vanished.size(), 1u) << "the line did not go: the table no longer matches the update";
    const double pullToExit = ended - vanished[0].time;
    std::printf("pull at %-11s (%s): %.3f s from the pull to the end of the update\n", pull.name, pull.fault,
                pullToExit);
    RecordProperty("pull_to_exit_ms", static_cast<int>(pullToExit * 1000));
    // The command's own limit is 0.5 s to 5 s; the pass's closing pause is 0.1 s.
    EXPECT_LT(pullToExit, 1.0) << "the pulled cable was noticed only at the command's time limit";

    ASSERT_EQ(observer.errors.size(), 1u);
    const TErrorReport& shown = observer.errors[0].report;
    const bool linking = pull.step == THCStep::Identify;
    EXPECT_EQ(result.outcome, linking ? TOutcome::LinkFailed : TOutcome::HCFailed);
    EXPECT_EQ(shown.message, linking ? Msg::NoHC : Msg::UpdateFailed) << "the message itself stays as it is";
    EXPECT_EQ(shown.cause.step, pull.step) << StepName(shown.cause.step);
    EXPECT_EQ(shown.cause.reason, THCFailure::PortLost);
    if (!linking) {
        EXPECT_EQ(result.failure.step, pull.step);
        EXPECT_EQ(result.failure.reason, THCFailure::PortLost);
    }
    const std::string cause = FailureCause(shown);
    EXPECT_NE(cause.find("COM255 went away"), std::string::npos) << cause;
    EXPECT_NE(cause.find("Plug it back in"), std::string::npos) << cause;
    EXPECT_EQ(cause.find("cycle the hand control's power") != std::string::npos, pull.insideChunk) << cause;
    EXPECT_EQ(std::count(observer.noticeHistory.begin(), observer.noticeHistory.end(), true), 0)
        << "a pulled cable is no slow adapter";
    EXPECT_FALSE(StatusEverShowed(Msg::Complete));

    // Plugged back in, the HC power-cycled: the same flash, waiting for its first command.
    ASSERT_TRUE(hc.Stop());
    SimHC again;
    ASSERT_TRUE(again.Start(ports.LinkFor(255), {"--flash-in", hc.DumpPath()}));
    observer = RecordingObserver();
    request.enforceDatabase = true; // a database erased by the first run reads as none
    EXPECT_EQ(updater.Update(request).outcome, TOutcome::Done);
    EXPECT_EQ(observer.status, Msg::Complete);
    ASSERT_TRUE(again.Stop());
    EXPECT_TRUE(FlashCheck::HoldsImage(again.Flash(), MatrixImage(), true)) << "after the retry";
}

INSTANTIATE_TEST_SUITE_P(AtEveryStep, PulledCable, ::testing::ValuesIn(Pulls),
                         [](const ::testing::TestParamInfo<TPull>& tested) { return tested.param.name; });

} // namespace
