// The device-change watcher and the waiting link through the Windows backend. Under
// Wine no COM port comes or goes, so what shows here is that a wait blocks for its
// limit and ends at once on the cancel flag, and that a waiting link on a port with
// no device behind it says it waits once and ends as a failed link when cancelled.
#include "link/PortWatch.h"
#include "RecordingObserver.h"
#include "update/Updater.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

using namespace quorvel;
using namespace std::chrono_literals;

TEST(PortWatchWin32, AWaitEndsAtItsLimitOrOnTheCancelFlag)
{
    PortWatch watch;
    // Whether the configuration manager's notifications are there (Windows 8 on, and
    // some Wine versions): without them only the time limit wakes a wait.
    std::printf("port watch notified: %s\n", watch.notified() ? "yes" : "no, the timer only");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(watch.waitForChange(400ms, nullptr), PortWatch::Woke::TimePassed);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 400ms);

    std::atomic<bool> cancel{false};
    std::thread stopper([&] {
        std::this_thread::sleep_for(200ms);
        cancel = true;
    });
    EXPECT_EQ(watch.waitForChange(std::chrono::hours(1), &cancel), PortWatch::Woke::Cancelled);
    stopper.join();
}

TEST(PortWatchWin32, AWaitingLinkOnAMissingPortIsToldOnceAndEndsWhenCancelled)
{
    RecordingObserver observer;
    SerialPort port;
    Updater updater(port, observer);
    UpdateRequest request;
    request.autoDetectPort = false;
    request.portText = "COM200"; // no device behind it
    request.waitForHC = true;
    std::atomic<bool> cancel{false};
    request.cancel = &cancel;
    std::thread stopper([&] {
        std::this_thread::sleep_for(2500ms); // two rescans at least
        cancel = true;
    });
    const UpdateResult result = updater.reportVersion(request);
    stopper.join();
    EXPECT_FALSE(result.linked);
    EXPECT_EQ(observer.waitsTold, 1);
    EXPECT_EQ(observer.linkFailures.size(), 1u);
    EXPECT_EQ(std::count(observer.portsTried.begin(), observer.portsTried.end(), "COM200"), 1);
}
