// Faults on the line, end to end: the simulated HC misbehaves once, at the first, a
// middle or the last command of a kind, and the loader must end as the system says
// for that point, let go of the port and the image, and never show "Update
// Complete." unless the HC's flash holds the image. A retry after cycling the HC's
// power (or after it came back by itself) must then finish the update.
//
// The image and the commands its update makes, which the faults are aimed at by
// their counts, are in MatrixImage.h. The layout test below holds the image to them.
#include "FlashCheck.h"
#include "MatrixImage.h"
#include "Messages.h"
#include "ReliabilityFixture.h"

#include <algorithm>
#include <memory>

namespace {
using Reliability::Bytes;

// How the update must end, by where the fault hit.
enum class TEnd {
    Done,       // the fault is survivable there: "Update Complete."
    LinkFails,  // "Can not connect to a Quorvel hand control."
    EntryFails, // opening word or an entry: the failure message, status line never red
    HCFails,    // erase or block write: the failure message, red while it shows
};

struct TLineFault {
    std::string name;
    std::vector<std::string> options;
    TEnd end;
    bool reappears = false; // the HC comes back by itself for the retry
};

void PrintTo(const TLineFault& fault, std::ostream* out) { *out << fault.name; }

constexpr const char* ReappearMs = "300";

TLineFault Fault(const std::string& what, const std::string& where, TEnd end)
{
    std::string name = what;
    name.erase(std::remove(name.begin(), name.end(), '='), name.end());
    TLineFault fault{name + "_at_" + where, {"--fault", what + "@" + where}, end};
    if (what == "vanish") {
        fault.options.insert(fault.options.end(), {"--reappear-ms", ReappearMs});
        fault.reappears = true;
    }
    return fault;
}

std::vector<TLineFault> Faults()
{
    using enum TEnd;
    return {
        // Identify. An eighth byte means the device keeps talking: no HC. A reply late
        // enough to land in the 9600 attempt is not taken for the answer there: the HC
        // does not answer again at 9600.
        Fault("none", "I1", LinkFails),
        Fault("short", "I1", LinkFails),
        Fault("extra", "I1", LinkFails),
        Fault("wrong", "I1", Done), // byte 0 carries nothing
        Fault("late=550", "I1", LinkFails),
        Fault("late=750", "I1", LinkFails),
        Fault("late=2600", "I1", LinkFails),
        Fault("vanish", "I1", LinkFails),

        // Select: the opening word, an erase pass, a program block with two chunks, the
        // closing word. An extra byte is read as the next reply of its pass; the opening
        // word's pass has no next reply.
        Fault("none", "S1", EntryFails),
        Fault("short", "S1", EntryFails),
        Fault("extra", "S1", Done),
        Fault("wrong", "S1", Done),
        Fault("late=2300", "S1", EntryFails),
        Fault("vanish", "S1", EntryFails),
        Fault("none", "S7", HCFails),
        Fault("short", "S7", HCFails),
        Fault("extra", "S7", HCFails), // the erase then reads 0x00 "E": refused
        Fault("wrong", "S7", Done),
        Fault("late=300", "S7", Done),
        Fault("late=700", "S7", HCFails),
        Fault("vanish", "S7", HCFails),
        Fault("none", "S16", HCFails),
        Fault("extra", "S16", HCFails), // the header takes 0x00, the status then reads "P" "P"
        Fault("wrong", "S16", Done),
        Fault("late=1500", "S16", Done),
        Fault("late=2300", "S16", HCFails),
        Fault("vanish", "S16", HCFails),
        Fault("none", "S52", HCFails),
        Fault("short", "S52", HCFails),
        Fault("extra", "S52", HCFails),
        Fault("wrong", "S52", Done),
        Fault("late=2300", "S52", HCFails),
        Fault("vanish", "S52", HCFails),

        // Erase: the first program sector, a middle database sector, the top sector last.
        // An extra byte after the last erase of a pass is never read.
        Fault("none", "E1", HCFails),
        Fault("short", "E1", HCFails),
        Fault("extra", "E1", HCFails),
        Fault("wrong", "E1", HCFails),
        Fault("late=5300", "E1", HCFails),
        Fault("vanish", "E1", HCFails),
        Fault("none", "E10", HCFails),
        Fault("extra", "E10", HCFails),
        Fault("wrong", "E10", HCFails),
        Fault("late=5300", "E10", HCFails),
        Fault("vanish", "E10", HCFails),
        Fault("none", "E19", HCFails),
        Fault("short", "E19", HCFails),
        Fault("extra", "E19", Done),
        Fault("wrong", "E19", HCFails),
        Fault("late=5300", "E19", HCFails),
        Fault("vanish", "E19", HCFails),

        // Program header: an entry, a program chunk, the closing word. Its reply carries
        // nothing, and an extra byte is skipped while the status is awaited.
        Fault("none", "P1", EntryFails),
        Fault("short", "P1", EntryFails),
        Fault("extra", "P1", Done),
        Fault("wrong", "P1", Done),
        Fault("late=2300", "P1", EntryFails),
        Fault("vanish", "P1", EntryFails),
        Fault("none", "P5", HCFails),
        Fault("extra", "P5", Done),
        Fault("wrong", "P5", Done),
        Fault("late=2300", "P5", HCFails),
        Fault("vanish", "P5", HCFails),
        Fault("none", "P11", HCFails),
        Fault("extra", "P11", Done),
        Fault("late=2300", "P11", HCFails),
        Fault("vanish", "P11", HCFails),

        // Chunk data and status. No status at all, or one past the patient wait, costs
        // that wait (30 s), so those run at one point only.
        Fault("short", "D1", EntryFails),
        Fault("extra", "D1", Done),
        Fault("C", "D1", EntryFails),
        Fault("badsum", "D1", EntryFails),
        Fault("noise", "D1", Done),
        Fault("vanish", "D1", EntryFails),
        Fault("none", "D5", HCFails),
        Fault("short", "D5", HCFails),
        Fault("extra", "D5", HCFails), // the next header takes 0x00, its status reads "P" "P"
        Fault("C", "D5", HCFails),
        Fault("badsum", "D5", HCFails),
        Fault("noise", "D5", Done),
        Fault("late=31000", "D5", HCFails),
        Fault("vanish", "D5", HCFails),
        Fault("short", "D11", HCFails),
        Fault("extra", "D11", Done),
        Fault("C", "D11", HCFails),
        Fault("badsum", "D11", HCFails),
        Fault("noise", "D11", Done),
        Fault("vanish", "D11", HCFails),
    };
}

class LineFault : public ReliabilityTest, public ::testing::WithParamInterface<TLineFault> {
protected:
    std::string WriteImage()
    {
        const std::string path = ports.Folder() + "/matrix.QVF";
        Reliability::WriteFile(path, MatrixImage());
        return path;
    }

    void ExpectEnd(TEnd end, const TUpdateResult& result)
    {
        const bool red = std::any_of(observer.errors.begin(), observer.errors.end(),
                                     [](const RecordingObserver::ShownError& e) { return e.report.redWhileShown; });
        if (end == TEnd::Done) {
            EXPECT_EQ(result.outcome, TOutcome::Done);
            EXPECT_EQ(observer.ErrorMessages(), std::vector<std::string>{});
            EXPECT_EQ(observer.status, Msg::Complete);
            return;
        }
        EXPECT_FALSE(StatusEverShowed(Msg::Complete));
        if (end == TEnd::LinkFails) {
            EXPECT_EQ(result.outcome, TOutcome::LinkFailed);
            EXPECT_EQ(observer.ErrorMessages(), std::vector<std::string>{Msg::NoHC});
            EXPECT_FALSE(red);
            return;
        }
        EXPECT_EQ(result.outcome, TOutcome::HCFailed);
        EXPECT_NE(result.failure.reason, THCFailure::None);
        ASSERT_EQ(observer.ErrorMessages(), std::vector<std::string>{Msg::UpdateFailed});
        if (end == TEnd::EntryFails) {
            EXPECT_FALSE(red) << "the status line turned red for a failure before the erase";
        } else {
            EXPECT_TRUE(red);
        }
        EXPECT_EQ(observer.status, "");
    }

    // What the HC holds after the update that met the fault.
    void ExpectFlashAfter(TEnd end, const Bytes& flash, const std::vector<std::string>& commands)
    {
        if (end == TEnd::Done) {
            EXPECT_TRUE(FlashCheck::HoldsImage(flash, MatrixImage(), true));
            return;
        }
        // The closing word is written last: once it is set, all else must be there.
        if (FlashCheck::ClosingWordSet(flash)) {
            EXPECT_TRUE(FlashCheck::HoldsImage(flash, MatrixImage(), true)) << "closing word set too early";
        }
        if (end == TEnd::LinkFails) {
            EXPECT_FALSE(commands.empty()) << "the link sent no identify";
        }
        for (const std::string& command : commands) {
            if (end == TEnd::LinkFails) {
                EXPECT_EQ(command, "I") << "a command went out after a failed link";
            } else if (end == TEnd::EntryFails) {
                EXPECT_NE(command[0], 'E') << "erased after a failure in segment 0's entries";
            }
        }
    }

    // "Cycle power to Quorvel and try again!", with the database enforced.
    // A link that found the HC leaves the port box on its port, auto-detect off.
    void RetryAndFinish(SimHC& hc, const TUpdateResult& first)
    {
        observer = RecordingObserver();
        request.enforceDatabase = true;
        if (first.linked)
            ManualPort(first.portName);
        const int before = Reliability::OpenDescriptors();
        ExpectEnd(TEnd::Done, updater.Update(request));
        ExpectReleased(before);
        ASSERT_TRUE(hc.Stop());
        EXPECT_TRUE(FlashCheck::HoldsImage(hc.Flash(), MatrixImage(), true)) << "after the retry";
    }
};

TEST_P(LineFault, EndsAsDefinedAndARetryFinishes)
{
    const TLineFault& fault = GetParam();
    const std::string image = WriteImage();
    SimHC hc;
    ASSERT_TRUE(hc.Start(ports.LinkFor(255), fault.options));
    ChooseImage(image, false); // the database version differs: written all the same
    const int before = Reliability::OpenDescriptors();

    const TUpdateResult result = updater.Update(request);

    ExpectEnd(fault.end, result);
    ExpectReleased(before);
    if (fault.reappears) {
        ASSERT_TRUE(hc.WaitReappeared());
        ASSERT_TRUE(hc.DumpNow());
    } else {
        ASSERT_TRUE(hc.Stop());
    }
    ExpectFlashAfter(fault.end, hc.Flash(), Reliability::CommandsSeen(hc));
    const auto record = hc.Record();
    EXPECT_EQ(std::count_if(record.begin(), record.end(), [](const SimEvent& e) { return e.kind == "fault"; }), 1)
        << "the fault did not fire once: the table no longer matches the update";
    if (fault.end == TEnd::Done)
        return;

    if (fault.reappears) {
        RetryAndFinish(hc, result);
        return;
    }
    // Power cycled: the same flash, a HC waiting for its first command.
    SimHC again;
    ASSERT_TRUE(again.Start(ports.LinkFor(255), {"--flash-in", hc.DumpPath()}));
    RetryAndFinish(again, result);
}

INSTANTIATE_TEST_SUITE_P(Matrix, LineFault, ::testing::ValuesIn(Faults()),
                         [](const ::testing::TestParamInfo<TLineFault>& tested) { return tested.param.name; });

// The matrix aims its faults by command counts: hold the image to the table above.
TEST_F(ReliabilityTest, MatrixImageMakesTheUpdateTheFaultTableAimsAt)
{
    const std::string path = ports.Folder() + "/matrix.QVF";
    Reliability::WriteFile(path, MatrixImage());
    SimHC hc;
    ASSERT_TRUE(hc.Start(ports.LinkFor(255)));
    ChooseImage(path, false);
    ASSERT_EQ(updater.Update(request).outcome, TOutcome::Done);
    ASSERT_TRUE(hc.Stop());

    const SimSummary summary = hc.Summary();
    EXPECT_EQ(summary.Int("commands.I"), 1);
    EXPECT_EQ(summary.Int("commands.S"), 52);
    EXPECT_EQ(summary.Int("commands.E"), 19);
    EXPECT_EQ(summary.Int("commands.P"), 11);
    EXPECT_EQ(summary.Int("commands.D"), 11);
    std::vector<std::string> selects;
    std::vector<std::string> headers;
    for (const std::string& command : Reliability::CommandsSeen(hc)) {
        if (command[0] == 'S')
            selects.push_back(command);
        if (command[0] == 'P')
            headers.push_back(command);
    }
    ASSERT_EQ(selects.size(), 52u);
    EXPECT_EQ(selects[6], "S 02");  // S7: erasing segment 2
    EXPECT_EQ(selects[15], "S 03"); // S16: the block at 0x30000
    ASSERT_EQ(headers.size(), 11u);
    EXPECT_EQ(headers[0], "P len=4 off=0000");
    EXPECT_EQ(headers[4], "P len=128 off=0000"); // P5 in segment 3
    EXPECT_EQ(headers[5], "P len=128 off=0080");
    EXPECT_EQ(headers[10], "P len=2 off=004C");
    EXPECT_TRUE(FlashCheck::HoldsImage(hc.Flash(), MatrixImage(), true));
}
} // namespace
