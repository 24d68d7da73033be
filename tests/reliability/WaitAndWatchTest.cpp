// Waiting for a hand control (update --wait, version --wait) and the bench as a station
// (update --all --watch), through a port folder of the test's own: hand controls
// plugged in while the tool runs, one switched on behind a port that was there all
// along, one unplugged in the middle of its update, and Ctrl-C.
#include "several/SeveralCommand.h"
#include "CliProcess.h"
#include "FlashCheck.h"
#include "ReliabilityFixture.h"
#include "SimHC.h"
#include "SyntheticImage.h"
#include "TempFolder.h"
#include "TestPorts.h"
#include "report/CliReporter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

using namespace quorvel;

namespace {
using Reliability::countCommands;

std::string fileText(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

size_t occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// Until `path` holds `text` (the tool's standard error, written as it runs). False
// after 60 s, so that a tool that never says it fails the test rather than hangs it.
bool waitForText(const std::string& path, const std::string& text)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (fileText(path).find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class WaitForHC : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(dev);
        std::string error;
        ASSERT_TRUE(writeSyntheticImage(image, wanted, &error)) << error;
    }

    CliRun run(const std::vector<std::string>& args, const std::function<void(pid_t)>& whileRunning)
    {
        return runCli(QUORVEL_CLI_PATH, args, folder.path(), {.whileRunning = whileRunning, .devFolder = dev});
    }
    // The tool's standard error while it runs (CliProcess writes it there).
    std::string errPath() const { return folder / "cli-stderr"; }

    TempFolder folder{"quorvel-wait"};
    const std::string dev = folder / "dev";
    const std::string image = folder / "image.QVF";
    const ImageSpec wanted{.database = ImageFill::Half};
};

// The HC plugged in (its device made in the tool's /dev) two seconds after the tool
// said it waits: the device's arrival wakes the wait, the update runs as usual, and
// the waiting is said once, not once per scan.
TEST_F(WaitForHC, AnUpdateWaitsForTheHandControlPluggedInAndFinishes)
{
    if (!mountNamespacesWork())
        GTEST_SKIP() << "no mount namespace for the tool's own /dev here";
    SimHC hc;
    const CliRun ran = run({"update", image, "--wait"}, [&](pid_t) {
        ASSERT_TRUE(waitForText(errPath(), WaitingMessage)) << fileText(errPath());
        std::this_thread::sleep_for(std::chrono::seconds(2));
        ASSERT_TRUE(hc.start(dev + "/ttyUSB0", {"--chunk-ms", "1"}));
    });
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out, "Update Complete.\n") << ran.err;
    EXPECT_EQ(occurrences(ran.err, WaitingMessage), 1u) << ran.err;
    EXPECT_EQ(occurrences(ran.err, "Trying to connect"), 1u) << ran.err;
    EXPECT_EQ(ran.err.find("Can not connect"), std::string::npos) << ran.err;
    EXPECT_NE(ran.err.find("COM1"), std::string::npos) << ran.err;
    ASSERT_TRUE(hc.stop());
    EXPECT_TRUE(FlashCheck::holdsImage(hc.flash(), makeSyntheticImage(wanted), true));
}

// A HC behind a port that was there all along, silent at first (switched off: its
// first three identifies get no reply), makes no device change: the slow rescan
// finds it.
TEST_F(WaitForHC, AHandControlSwitchedOnBehindAPortAlreadyThereIsFound)
{
    if (!mountNamespacesWork())
        GTEST_SKIP() << "no mount namespace for the tool's own /dev here";
    SimHC hc;
    ASSERT_TRUE(hc.start(dev + "/ttyUSB0", {"--fault", "none@I1", "--fault", "none@I2", "--fault", "none@I3"}));
    const CliRun ran = run({"version", "--wait"}, {});
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out, "Hardware:3.02   Firmware:4.12   Database:2.07\n") << ran.err;
    EXPECT_EQ(occurrences(ran.err, WaitingMessage), 1u) << ran.err;
    EXPECT_GE(countCommands(hc, 'I'), 4u);
}

// Ctrl-C (or a service manager's SIGTERM) while nothing answers: the wait ends with
// the signal's status and says that nothing was written, not that no HC was found.
TEST_F(WaitForHC, ASignalEndsTheWaitWithItsStatus)
{
    if (!mountNamespacesWork())
        GTEST_SKIP() << "no mount namespace for the tool's own /dev here";
    std::ofstream(dev + "/ttyUSB3") << "not a serial port"; // a port that never answers
    const struct {
        std::vector<std::string> args;
        int signal, status;
    } stops[] = {
        {{"update", image, "--wait"}, SIGINT, 130},
        {{"version", "--wait"}, SIGTERM, 143},
    };
    for (const auto& stop : stops) {
        SCOPED_TRACE(stop.args[0]);
        const CliRun ran = run(stop.args, [&](pid_t pid) {
            ASSERT_TRUE(waitForText(errPath(), WaitingMessage));
            std::this_thread::sleep_for(std::chrono::milliseconds(1500)); // a rescan or two
            kill(pid, stop.signal);
        });
        EXPECT_EQ(ran.status, stop.status) << ran.err;
        EXPECT_EQ(ran.out, "") << ran.err;
        EXPECT_EQ(occurrences(ran.err, WaitingMessage), 1u) << ran.err;
        EXPECT_NE(ran.err.find("Interrupted.\nNothing was written to the hand control.\n"), std::string::npos)
            << ran.err;
        EXPECT_EQ(ran.err.find("Can not connect"), std::string::npos) << ran.err;
    }
}

// The station in process: its lines go to a file the test reads while it runs.
class Station : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(setenv("XDG_STATE_HOME", (folder / "state").c_str(), 1), 0);
        std::string error;
        ASSERT_TRUE(writeSyntheticImage(folder / "image.QVF", wanted, &error)) << error;
    }
    void TearDown() override { unsetenv("XDG_STATE_HOME"); }

    // Runs the watch on a thread of its own until `cancel` is set.
    void startWatch()
    {
        command.watch = true;
        command.image = folder / "image.QVF";
        command.cancel = &cancel;
        command.out = std::fopen(outPath().c_str(), "w+");
        command.err = std::fopen(errPath().c_str(), "w+");
        watcher = std::thread([this] { status = ::runSeveral(command); });
    }
    void stopWatch()
    {
        cancel = true;
        watcher.join();
        std::fclose(command.out);
        std::fclose(command.err);
    }

    std::string outPath() const { return folder / "out"; }
    std::string errPath() const { return folder / "err"; }

    const ImageSpec wanted{.database = ImageFill::Half};
    TestPorts ports;
    TempFolder folder{"quorvel-station"};
    SeveralCommand command;
    std::atomic<bool> cancel{false};
    std::thread watcher;
    int status = -1;
};

// Three HCs connected one after another; the second pulled out in the middle of its
// update, and another HC plugged into its port. Each HC is updated once: the first,
// left connected, is not updated again by the scans that follow; the one plugged into
// the port of the one pulled out is a new one.
TEST_F(Station, EachHandControlConnectedIsUpdatedOnceAndOneUnpluggedFailsAlone)
{
    startWatch();
    const std::string err = errPath();
    SimHC first, second, third, fourth;
    ASSERT_TRUE(waitForText(err, WatchingMessage)) << fileText(err);
    ASSERT_TRUE(first.start(ports.linkFor(1), {"--chunk-ms", "1"}));
    EXPECT_TRUE(waitForText(err, "Bench: 1 updated, 0 failed so far.\n")) << fileText(err);
    // The second goes away at its 30th chunk header, with the third's update running.
    ASSERT_TRUE(second.start(ports.linkFor(2), {"--chunk-ms", "2", "--fault", "vanish@P30"}));
    ASSERT_TRUE(third.start(ports.linkFor(3), {"--chunk-ms", "1"}));
    EXPECT_TRUE(waitForText(err, "Bench: 2 updated, 1 failed so far.\n")) << fileText(err);
    ASSERT_TRUE(fourth.start(ports.linkFor(2), {"--chunk-ms", "1"}));
    EXPECT_TRUE(waitForText(err, "Bench: 3 updated, 1 failed so far.\n")) << fileText(err);
    // A few more scans over the HCs dealt with.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    stopWatch();

    const std::string text = fileText(err);
    EXPECT_EQ(status, 1) << text;
    EXPECT_EQ(occurrences(text, WatchingMessage), 1u) << text;
    EXPECT_EQ(occurrences(text, "COM1: Wrote "), 1u) << text;
    EXPECT_EQ(occurrences(text, "COM3: Wrote "), 1u) << text;
    EXPECT_EQ(occurrences(text, "COM2: Wrote "), 1u) << text; // the fourth
    EXPECT_EQ(occurrences(text, "COM2: failed: "), 1u) << text;
    EXPECT_NE(text.find("Bench: 3 of 4 hand controls updated; not updated: COM2 (#2).\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Interrupted"), std::string::npos) << "the stop came with no update running\n" << text;
    // Each HC that stayed took one update's chunk headers, no more.
    const size_t oneUpdate = countCommands(third, 'P');
    EXPECT_GT(oneUpdate, 30u);
    EXPECT_EQ(countCommands(first, 'P'), oneUpdate);
    EXPECT_EQ(countCommands(fourth, 'P'), oneUpdate);
    EXPECT_EQ(countCommands(second, 'P'), 30u);
    for (SimHC* hc : {&first, &third, &fourth}) {
        ASSERT_TRUE(hc->stop());
        EXPECT_TRUE(FlashCheck::holdsImage(hc->flash(), makeSyntheticImage(wanted), true));
    }
}

// The tool itself: Ctrl-C with two updates running stops both at a command boundary,
// says what each HC is left with and the summary, and ends with Ctrl-C's status; Ctrl-C
// once both have finished only ends the watch.
TEST(StationTool, CtrlCStopsEveryUpdateAndPrintsTheSummary)
{
    if (!mountNamespacesWork())
        GTEST_SKIP() << "no mount namespace for the tool's own /dev here";
    TempFolder folder{"quorvel-station-tool"};
    const std::string dev = folder / "dev";
    std::filesystem::create_directories(dev);
    const ImageSpec wanted{.database = ImageFill::Half};
    std::string error;
    ASSERT_TRUE(writeSyntheticImage(folder / "image.QVF", wanted, &error)) << error;
    const std::vector<std::string> watch = {"update", folder / "image.QVF", "--all", "--watch"};
    const std::string errPath = folder / "cli-stderr";
    const struct {
        const char* when;
        bool midUpdate;
        int status;
        std::string summary;
    } stops[] = {
        {"mid-update", true, 130, "Bench: 0 of 2 hand controls updated; not updated: COM1 (#1), COM2 (#2).\n"},
        {"idle", false, 0, "Bench: 2 of 2 hand controls updated.\n"},
    };
    for (const auto& stop : stops) {
        SCOPED_TRACE(stop.when);
        SimHC hcs[2];
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(hcs[i].start(dev + "/ttyUSB" + std::to_string(i), {"--chunk-ms", "2"}));
        const auto interrupt = [&](pid_t pid) {
            if (stop.midUpdate) {
                // Both well into their program regions.
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                while ((countCommands(hcs[0], 'P') < 20 || countCommands(hcs[1], 'P') < 20) &&
                       std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            } else {
                ASSERT_TRUE(waitForText(errPath, "Bench: 2 updated, 0 failed so far.\n")) << fileText(errPath);
            }
            kill(pid, SIGINT);
        };
        const CliRun ran =
            runCli(QUORVEL_CLI_PATH, watch, folder.path(), {.whileRunning = interrupt, .devFolder = dev});
        EXPECT_EQ(ran.status, stop.status) << ran.err;
        EXPECT_TRUE(ran.err.ends_with(stop.summary)) << ran.err;
        if (stop.midUpdate) {
            for (const char* port : {"COM1", "COM2"})
                EXPECT_NE(ran.err.find(std::string(port) +
                                       ": failed: Interrupted.\n  The hand control waits in its boot loader with "
                                       "the update unfinished: run the same update again to finish it.\n"),
                          std::string::npos)
                    << ran.err;
        }
    }
}
} // namespace
