// The dealer's bench (update --all) in process, through the port table's test folder:
// three simulated hand controls at COM1..COM3, a file that is no serial port at COM4.
// Each update runs on its own worker and port; what one HC does never holds up the
// others, and a stop leaves each of them where the same bench finishes it.
#include "several/SeveralCommand.h"
#include "CliProcess.h"
#include "FlashCheck.h"
#include "ReliabilityFixture.h"
#include "SimHC.h"
#include "SyntheticImage.h"
#include "TempFolder.h"
#include "TestPorts.h"
#include "messages/Messages.h"
#include "update/StateFolderRecord.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <thread>

using namespace quorvel;

namespace {
constexpr int HCs = 3;

struct BenchRun {
    int status = -1;
    std::string out, err;
};

std::string contents(std::FILE* file)
{
    std::rewind(file);
    std::string text;
    char buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        text.append(buffer, got);
    std::fclose(file);
    return text;
}

// Until every HC is well into its program region (20 chunk headers in).
void waitUntilAllWriting(const SimHC (&hcs)[HCs])
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto allWriting = [&] {
        for (const SimHC& hc : hcs)
            if (Reliability::countCommands(hc, 'P') < 20)
                return false;
        return true;
    };
    while (!allWriting() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// After a stop and the bench again: every chunk header was followed by its data (no
// HC was left mid-chunk), and each flash holds the image.
void expectFinishedWhole(SimHC (&hcs)[HCs], const ImageSpec& wanted)
{
    for (int i = 0; i < HCs; ++i) {
        SCOPED_TRACE("COM" + std::to_string(i + 1));
        ASSERT_TRUE(hcs[i].stop());
        EXPECT_EQ(hcs[i].summary().integer("commands.P"), hcs[i].summary().integer("commands.D"));
        EXPECT_TRUE(FlashCheck::holdsImage(hcs[i].flash(), makeSyntheticImage(wanted), true));
    }
}

class Bench : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The records of unfinished updates go to the test's own state folder.
        ASSERT_EQ(setenv("XDG_STATE_HOME", (folder / "state").c_str(), 1), 0);
        std::string error;
        ASSERT_TRUE(writeSyntheticImage(folder / "image.QVF", wanted, &error)) << error;
        std::ofstream(ports.linkFor(4)) << "not a serial port";
    }
    void TearDown() override { unsetenv("XDG_STATE_HOME"); }

    // `onSecond`, `onThird`: options of those HCs' simulators.
    void startAll(const std::vector<std::string>& onSecond = {}, const std::vector<std::string>& onThird = {})
    {
        for (int i = 0; i < HCs; ++i) {
            std::vector<std::string> options = {"--chunk-ms", "1"};
            const std::vector<std::string>* own = i == 1 ? &onSecond : i == 2 ? &onThird : nullptr;
            if (own)
                options.insert(options.end(), own->begin(), own->end());
            ASSERT_TRUE(hcs[i].start(ports.linkFor(i + 1), options));
        }
    }

    BenchRun runBench(const std::atomic<bool>* cancel = nullptr, bool terminal = false, bool enforceDatabase = true,
                      bool trace = false)
    {
        SeveralCommand command;
        command.enforceDatabase = enforceDatabase;
        command.trace = trace;
        command.terminal = terminal;
        command.image = folder / "image.QVF";
        command.cancel = cancel;
        command.out = std::tmpfile();
        command.err = std::tmpfile();
        BenchRun run;
        run.status = ::runSeveral(command);
        run.out = contents(command.out);
        run.err = contents(command.err);
        return run;
    }

    const ImageSpec wanted{.database = ImageFill::Half};
    TestPorts ports;
    TempFolder folder{"quorvel-bench"};
    SimHC hcs[HCs];
};

TEST_F(Bench, EveryHandControlFoundIsUpdatedAndThePortWithoutOneIsListed)
{
    // The system's console at COM65 (ttyS0), a UART the kernel says is fitted: the
    // scan leaves it alone, and the list of skipped ports does not name it.
    ports.setUartType(65, 4);
    std::ofstream(ports.linkFor(65)) << "the console";
    ports.setConsole("tty0 ttyS0");
    startAll();
    const BenchRun run = runBench(nullptr, true);
    EXPECT_EQ(run.status, 0) << run.err;
    // On a terminal the three rows are redrawn in place, the cursor taken back up over
    // them, and the last drawing shows each HC done.
    EXPECT_NE(run.err.find("\x1b[3A"), std::string::npos);
    const std::string done = "\x1b[3A\rCOM1       done     100 %\x1b[K\n\rCOM2       done     100 %\x1b[K\n"
                             "\rCOM3       done     100 %\x1b[K\n";
    EXPECT_NE(run.err.find(done + "COM1: Wrote "), std::string::npos) << run.err;
    EXPECT_NE(
        run.err.find("Skipped, no hand control answered:\n  COM4 (" + ports.linkFor(4) + "): not a serial port\n"),
        std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("COM65"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Ports tried"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Bench: 3 of 3 hand controls updated.\n"), std::string::npos) << run.err;
    for (int i = 0; i < HCs; ++i) {
        SCOPED_TRACE("COM" + std::to_string(i + 1));
        EXPECT_NE(run.err.find("COM" + std::to_string(i + 1) + ": Wrote "), std::string::npos) << run.err;
        ASSERT_TRUE(hcs[i].stop());
        EXPECT_TRUE(FlashCheck::holdsImage(hcs[i].flash(), makeSyntheticImage(wanted), true));
    }
}

// Rows redrawn in place would overwrite the trace's lines and be torn by them: with
// the trace, a terminal gets the rows as plain lines among the bytes of every port.
TEST_F(Bench, WithTheTraceATerminalGetsPlainRowsAmongEveryPortsBytes)
{
    startAll();
    const BenchRun run = runBench(nullptr, true, true, true);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;
    for (int i = 1; i <= HCs; ++i) {
        const std::string port = "COM" + std::to_string(i);
        SCOPED_TRACE(port);
        EXPECT_NE(run.err.find("\n" + port + "       done     100 %\n"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(" " + port + " 115200 > "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(" " + port + " 115200 < "), std::string::npos) << run.err;
    }
}

TEST_F(Bench, OneFailingHandControlStopsNoneOfTheOthers)
{
    // COM2 gives no reply to its 30th chunk header.
    startAll({"--fault", "none@P30"});
    const BenchRun run = runBench();
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << "redirected, the rows are plain lines";
    EXPECT_NE(run.err.find("COM2       failed"), std::string::npos) << run.err;
    // The cause as the single command gives it: the message, and under it the line
    // that says what went wrong.
    EXPECT_NE(run.err.find("COM2: failed: " + std::string(Msg::UpdateFailed) + "\n  "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Bench: 2 of 3 hand controls updated; not updated: COM2.\n"), std::string::npos) << run.err;
    for (int i : {0, 2}) {
        SCOPED_TRACE("COM" + std::to_string(i + 1));
        ASSERT_TRUE(hcs[i].stop());
        EXPECT_TRUE(FlashCheck::holdsImage(hcs[i].flash(), makeSyntheticImage(wanted), true));
    }
    ASSERT_TRUE(hcs[1].stop());
    EXPECT_FALSE(FlashCheck::closingWordSet(hcs[1].flash()));
}

TEST_F(Bench, EachHandControlsSummaryGivesItsOwnTimeNotTheBenchs)
{
    // COM2 answers one chunk 4 s late, so it ends 4 s after the others. Their summary
    // lines are written once COM2 has ended too, and must still give their own time.
    startAll({"--fault", "late=4000@D20"});
    const BenchRun run = runBench();
    ASSERT_EQ(run.status, 0) << run.err;
    auto secondsOf = [&](const std::string& port) {
        std::smatch found;
        const std::regex line("\\n" + port + ": Wrote [0-9,]+ bytes in [0-9,]+ chunks in ([0-9.]+) s");
        return std::regex_search(run.err, found, line) ? std::stod(found[1]) : -1.0;
    };
    const double second = secondsOf("COM2");
    for (const char* other : {"COM1", "COM3"}) {
        SCOPED_TRACE(other);
        const double own = secondsOf(other);
        ASSERT_GT(own, 0) << run.err;
        EXPECT_GT(second - own, 2.0) << run.err;
    }
}

TEST_F(Bench, AStopLeavesEveryHandControlAtACommandBoundaryAndTheBenchAgainFinishesThem)
{
    startAll();
    std::atomic<bool> cancel{false};
    // Stopped once every HC is well into its program region.
    std::thread stopper([&] {
        waitUntilAllWriting(hcs);
        cancel = true;
    });
    const BenchRun stopped = runBench(&cancel);
    stopper.join();
    EXPECT_NE(stopped.status, 0) << stopped.err;
    EXPECT_NE(stopped.err.find("Bench: 0 of 3 hand controls updated"), std::string::npos) << stopped.err;

    const BenchRun again = runBench();
    EXPECT_EQ(again.status, 0) << again.err;
    // Each HC's own record of the stopped update is found: its database is rewritten.
    for (int i = 1; i <= HCs; ++i) {
        const std::string port = "COM" + std::to_string(i);
        EXPECT_NE(again.err.find("The database is rewritten: an earlier update of a hardware 3.02 hand control on " +
                                 StateFolderRecord::deviceOf(ports.linkFor(i)) +
                                 " did not finish.\nThe record of the update that did not finish stays ("),
                  std::string::npos)
            << again.err;
        // It stays, the others with it: nothing tells which HC is which.
        EXPECT_NE(
            again.err.find(" and 2 more): nothing tells whether this hand control is the one it was of. Once "
                           "that one has been updated to the end, \"quorvel-cli records --forget\" removes it.\n" +
                           port + ": Wrote "),
            std::string::npos)
            << again.err;
    }
    expectFinishedWhole(hcs, wanted);
}

// The tool itself, through a /dev of its own with the three HCs at ttyUSB0..2: Ctrl-C
// once every HC is well into its program region stops each of them between two
// commands, and the same command again finishes them all.
TEST(BenchTool, CtrlCStopsEveryUpdateAtACommandAndTheSameBenchFinishesThem)
{
    if (!mountNamespacesWork())
        GTEST_SKIP() << "no mount namespace for the tool's own /dev here";
    TempFolder folder{"quorvel-bench-tool"};
    const std::string dev = folder / "dev";
    std::filesystem::create_directories(dev);
    const ImageSpec wanted{.database = ImageFill::Half};
    std::string error;
    ASSERT_TRUE(writeSyntheticImage(folder / "image.QVF", wanted, &error)) << error;
    SimHC hcs[HCs];
    for (int i = 0; i < HCs; ++i)
        ASSERT_TRUE(hcs[i].start(dev + "/ttyUSB" + std::to_string(i), {"--chunk-ms", "1"}));
    const auto interrupt = [&](pid_t pid) {
        waitUntilAllWriting(hcs);
        kill(pid, SIGINT);
    };
    const std::vector<std::string> bench = {"update", folder / "image.QVF", "--all"};
    const CliRun stopped =
        runCli(QUORVEL_CLI_PATH, bench, folder.path(), {.whileRunning = interrupt, .devFolder = dev});
    EXPECT_EQ(stopped.status, 130) << stopped.err;
    for (int i = 0; i < HCs; ++i) {
        const std::string left = "COM" + std::to_string(i + 1) +
                                 ": failed: Interrupted.\n  The hand control waits in its boot loader with the update "
                                 "unfinished: run the same update again to finish it.\n";
        EXPECT_NE(stopped.err.find(left), std::string::npos) << stopped.err;
    }
    EXPECT_NE(stopped.err.find("Bench: 0 of 3 hand controls updated; not updated: COM1, COM2, COM3.\n"),
              std::string::npos)
        << stopped.err;

    const CliRun again = runCli(QUORVEL_CLI_PATH, bench, folder.path(), {.devFolder = dev});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.err.find("Bench: 3 of 3 hand controls updated.\n"), std::string::npos) << again.err;
    expectFinishedWhole(hcs, wanted);
}

// Each update records itself before its first write, and a record of the same
// hardware on another port counts as this HC's. The bench's own records of the
// others, made while it runs, are no earlier update: with --no-enforce-db and the
// database's version already the image's, no HC has its database rewritten.
TEST_F(Bench, TheOthersRecordsMadeWhileTheBenchRunsForceNoDatabase)
{
    // COM3 answers at 9600 baud only: its link ends a time-out later, when the others'
    // records are made.
    startAll({}, {"--baud", "9600"});
    const BenchRun run = runBench(nullptr, false, false);
    EXPECT_EQ(run.status, 0) << run.err;
    for (int i = 0; i < HCs; ++i) {
        SCOPED_TRACE("COM" + std::to_string(i + 1));
        ASSERT_TRUE(hcs[i].stop());
        EXPECT_EQ(hcs[i].summary().integer("commands.E"), 6) << "the program region's sectors only\n" << run.err;
        EXPECT_TRUE(FlashCheck::holdsImage(hcs[i].flash(), makeSyntheticImage(wanted), false));
    }
}
} // namespace
