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
#include "messages/Messages.h"
#include "ReliabilityFixture.h"

#include <algorithm>
#include <memory>

using namespace quorvel;

namespace {
using Reliability::Bytes;

// How the update must end, by where the fault hit.
enum class End {
    Done,       // the fault is survivable there: "Update Complete."
    LinkFails,  // "Can not connect to a Quorvel hand control."
    EntryFails, // opening word or an entry: the failure message, status line never red
    HCFails,    // erase or block write: the failure message, red while it shows
};

struct LineFaultCase {
    std::string name;
    std::vector<std::string> options;
    End end;
    bool reappears = false; // the HC comes back by itself for the retry
};

void PrintTo(const LineFaultCase& fault, std::ostream* out) { *out << fault.name; }

constexpr const char* ReappearMs = "300";

LineFaultCase fault(const std::string& what, const std::string& where, End end)
{
    std::string name = what;
    name.erase(std::remove(name.begin(), name.end(), '='), name.end());
    LineFaultCase fault{name + "_at_" + where, {"--fault", what + "@" + where}, end};
    if (what == "vanish") {
        fault.options.insert(fault.options.end(), {"--reappear-ms", ReappearMs});
        fault.reappears = true;
    }
    return fault;
}

std::vector<LineFaultCase> faults()
{
    using enum End;
    return {
        // Identify. An eighth byte means the device keeps talking: no HC. A reply late
        // enough to land in the 9600 attempt is not taken for the answer there: the HC
        // does not answer again at 9600.
        fault("none", "I1", LinkFails),
        fault("short", "I1", LinkFails),
        fault("extra", "I1", LinkFails),
        fault("wrong", "I1", Done), // byte 0 carries nothing
        fault("late=550", "I1", LinkFails),
        fault("late=750", "I1", LinkFails),
        fault("late=2600", "I1", LinkFails),
        fault("vanish", "I1", LinkFails),

        // Select: the opening word, an erase pass, a program block with two chunks, the
        // closing word. An extra byte is read as the next reply of its pass; the opening
        // word's pass has no next reply.
        fault("none", "S1", EntryFails),
        fault("short", "S1", EntryFails),
        fault("extra", "S1", Done),
        fault("wrong", "S1", Done),
        fault("late=2300", "S1", EntryFails),
        fault("vanish", "S1", EntryFails),
        fault("none", "S7", HCFails),
        fault("short", "S7", HCFails),
        fault("extra", "S7", HCFails), // the erase then reads 0x00 "E": refused
        fault("wrong", "S7", Done),
        fault("late=300", "S7", Done),
        fault("late=700", "S7", HCFails),
        fault("vanish", "S7", HCFails),
        fault("none", "S16", HCFails),
        fault("extra", "S16", HCFails), // the header takes 0x00, the status then reads "P" "P"
        fault("wrong", "S16", Done),
        fault("late=1500", "S16", Done),
        fault("late=2300", "S16", HCFails),
        fault("vanish", "S16", HCFails),
        fault("none", "S52", HCFails),
        fault("short", "S52", HCFails),
        fault("extra", "S52", HCFails),
        fault("wrong", "S52", Done),
        fault("late=2300", "S52", HCFails),
        fault("vanish", "S52", HCFails),

        // Erase: the first program sector, a middle database sector, the top sector last.
        // An extra byte after the last erase of a pass is never read.
        fault("none", "E1", HCFails),
        fault("short", "E1", HCFails),
        fault("extra", "E1", HCFails),
        fault("wrong", "E1", HCFails),
        fault("late=5300", "E1", HCFails),
        fault("vanish", "E1", HCFails),
        fault("none", "E10", HCFails),
        fault("extra", "E10", HCFails),
        fault("wrong", "E10", HCFails),
        fault("late=5300", "E10", HCFails),
        fault("vanish", "E10", HCFails),
        fault("none", "E19", HCFails),
        fault("short", "E19", HCFails),
        fault("extra", "E19", Done),
        fault("wrong", "E19", HCFails),
        fault("late=5300", "E19", HCFails),
        fault("vanish", "E19", HCFails),

        // Program header: an entry, a program chunk, the closing word. Its reply carries
        // nothing, and an extra byte is skipped while the status is awaited.
        fault("none", "P1", EntryFails),
        fault("short", "P1", EntryFails),
        fault("extra", "P1", Done),
        fault("wrong", "P1", Done),
        fault("late=2300", "P1", EntryFails),
        fault("vanish", "P1", EntryFails),
        fault("none", "P5", HCFails),
        fault("extra", "P5", Done),
        fault("wrong", "P5", Done),
        fault("late=2300", "P5", HCFails),
        fault("vanish", "P5", HCFails),
        fault("none", "P11", HCFails),
        fault("extra", "P11", Done),
        fault("late=2300", "P11", HCFails),
        fault("vanish", "P11", HCFails),

        // Chunk data and status. No status at all, or one past the patient wait, costs
        // that wait (30 s), so those run at one point only.
        fault("short", "D1", EntryFails),
        fault("extra", "D1", Done),
        fault("C", "D1", EntryFails),
        fault("badsum", "D1", EntryFails),
        fault("noise", "D1", Done),
        fault("vanish", "D1", EntryFails),
        fault("none", "D5", HCFails),
        fault("short", "D5", HCFails),
        fault("extra", "D5", HCFails), // the next header takes 0x00, its status reads "P" "P"
        fault("C", "D5", HCFails),
        fault("badsum", "D5", HCFails),
        fault("noise", "D5", Done),
        fault("late=31000", "D5", HCFails),
        fault("vanish", "D5", HCFails),
        fault("short", "D11", HCFails),
        fault("extra", "D11", Done),
        fault("C", "D11", HCFails),
        fault("badsum", "D11", HCFails),
        fault("noise", "D11", Done),
        fault("vanish", "D11", HCFails),
    };
}

class LineFault : public ReliabilityTest, public ::testing::WithParamInterface<LineFaultCase> {
protected:
    std::string writeImage()
    {
        const std::string path = ports.folder() + "/matrix.QVF";
        Reliability::writeWholeFile(path, matrixImage());
        return path;
    }

    void expectEnd(End end, const UpdateResult& result)
    {
        const bool red = std::any_of(observer.errors.begin(), observer.errors.end(),
                                     [](const RecordingObserver::ShownError& e) { return e.report.redWhileShown; });
        if (end == End::Done) {
            EXPECT_EQ(result.outcome, Outcome::Done);
            EXPECT_EQ(observer.errorMessages(), std::vector<std::string>{});
            EXPECT_EQ(observer.status, Msg::Complete);
            return;
        }
        EXPECT_FALSE(statusEverShowed(Msg::Complete));
        if (end == End::LinkFails) {
            EXPECT_EQ(result.outcome, Outcome::LinkFailed);
            EXPECT_EQ(observer.errorMessages(), std::vector<std::string>{Msg::NoHC});
            EXPECT_FALSE(red);
            return;
        }
        EXPECT_EQ(result.outcome, Outcome::HCFailed);
        EXPECT_NE(result.failure.reason, HCFailure::None);
        ASSERT_EQ(observer.errorMessages(), std::vector<std::string>{Msg::UpdateFailed});
        if (end == End::EntryFails) {
            EXPECT_FALSE(red) << "the status line turned red for a failure before the erase";
        } else {
            EXPECT_TRUE(red);
        }
        EXPECT_EQ(observer.status, "");
    }

    // What the HC holds after the update that met the fault.
    void expectFlashAfter(End end, const Bytes& flash, const std::vector<std::string>& commands)
    {
        if (end == End::Done) {
            EXPECT_TRUE(FlashCheck::holdsImage(flash, matrixImage(), true));
            return;
        }
        // The closing word is written last: once it is set, all else must be there.
        if (FlashCheck::closingWordSet(flash)) {
            EXPECT_TRUE(FlashCheck::holdsImage(flash, matrixImage(), true)) << "closing word set too early";
        }
        if (end == End::LinkFails) {
            EXPECT_FALSE(commands.empty()) << "the link sent no identify";
        }
        for (const std::string& command : commands) {
            if (end == End::LinkFails) {
                EXPECT_EQ(command, "I") << "a command went out after a failed link";
            } else if (end == End::EntryFails) {
                EXPECT_NE(command[0], 'E') << "erased after a failure in segment 0's entries";
            }
        }
    }

    // "Cycle power to Quorvel and try again!", with the database enforced.
    // A link that found the HC leaves the port box on its port, auto-detect off.
    void retryAndFinish(SimHC& hc, const UpdateResult& first)
    {
        observer = RecordingObserver();
        request.enforceDatabase = true;
        if (first.linked)
            manualPort(first.portName);
        const int before = Reliability::openDescriptors();
        expectEnd(End::Done, updater.update(request));
        expectReleased(before);
        ASSERT_TRUE(hc.stop());
        EXPECT_TRUE(FlashCheck::holdsImage(hc.flash(), matrixImage(), true)) << "after the retry";
    }
};

TEST_P(LineFault, EndsAsDefinedAndARetryFinishes)
{
    const LineFaultCase& fault = GetParam();
    const std::string image = writeImage();
    SimHC hc;
    ASSERT_TRUE(hc.start(ports.linkFor(255), fault.options));
    chooseImage(image, false); // the database version differs: written all the same
    const int before = Reliability::openDescriptors();

    const UpdateResult result = updater.update(request);

    expectEnd(fault.end, result);
    expectReleased(before);
    if (fault.reappears) {
        ASSERT_TRUE(hc.waitReappeared());
        ASSERT_TRUE(hc.dumpNow());
    } else {
        ASSERT_TRUE(hc.stop());
    }
    expectFlashAfter(fault.end, hc.flash(), Reliability::commandsSeen(hc));
    const auto record = hc.record();
    EXPECT_EQ(std::count_if(record.begin(), record.end(), [](const SimEvent& e) { return e.kind == "fault"; }), 1)
        << "the fault did not fire once: the table no longer matches the update";
    if (fault.end == End::Done)
        return;

    if (fault.reappears) {
        retryAndFinish(hc, result);
        return;
    }
    // Power cycled: the same flash, a HC waiting for its first command.
    SimHC again;
    ASSERT_TRUE(again.start(ports.linkFor(255), {"--flash-in", hc.dumpPath()}));
    retryAndFinish(again, result);
}

INSTANTIATE_TEST_SUITE_P(Matrix, LineFault, ::testing::ValuesIn(faults()),
                         [](const ::testing::TestParamInfo<LineFaultCase>& tested) { return tested.param.name; });

// The matrix aims its faults by command counts: hold the image to the table above.
TEST_F(ReliabilityTest, MatrixImageMakesTheUpdateTheFaultTableAimsAt)
{
    const std::string path = ports.folder() + "/matrix.QVF";
    Reliability::writeWholeFile(path, matrixImage());
    SimHC hc;
    ASSERT_TRUE(hc.start(ports.linkFor(255)));
    chooseImage(path, false);
    ASSERT_EQ(updater.update(request).outcome, Outcome::Done);
    ASSERT_TRUE(hc.stop());

    const SimSummary summary = hc.summary();
    EXPECT_EQ(summary.integer("commands.I"), 1);
    EXPECT_EQ(summary.integer("commands.S"), 52);
    EXPECT_EQ(summary.integer("commands.E"), 19);
    EXPECT_EQ(summary.integer("commands.P"), 11);
    EXPECT_EQ(summary.integer("commands.D"), 11);
    std::vector<std::string> selects;
    std::vector<std::string> headers;
    for (const std::string& command : Reliability::commandsSeen(hc)) {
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
    EXPECT_TRUE(FlashCheck::holdsImage(hc.flash(), matrixImage(), true));
}
} // namespace
