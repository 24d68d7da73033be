// Waiting for a hand control: the device-change watcher on the port table's folder, and
// the updater's link that waits until a HC answers (UpdateRequest::waitForHC).
#include "link/PortWatch.h"
#include "messages/Messages.h"
#include "SimCoreFixture.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace quorvel;
using namespace std::chrono_literals;

namespace {

// What happens in the port folder, and what it makes of a wait: the names the port
// table maps to wake it, every other name lets the time pass; a change made before the
// wait began still wakes it; the cancel flag ends it.
TEST(PortWatch, WakesForTheTablesDevicesOnly)
{
    const struct {
        const char* what;
        std::function<void(const TestPorts&)> change;
        bool beforeWaiting;
        PortWatch::Woke woke;
    } cases[] = {
        {"an adapter plugged in", [](const TestPorts& p) { std::ofstream(p.linkFor(1)); }, false,
         PortWatch::Woke::DeviceChanged},
        {"an adapter pulled out", [](const TestPorts& p) { std::filesystem::remove(p.linkFor(33)); }, false,
         PortWatch::Woke::DeviceChanged},
        {"the simulated hand control published",
         [](const TestPorts& p) { std::filesystem::create_symlink("/dev/null", p.linkFor(255)); }, false,
         PortWatch::Woke::DeviceChanged},
        {"plugged in before the wait began", [](const TestPorts& p) { std::ofstream(p.linkFor(2)); }, true,
         PortWatch::Woke::DeviceChanged},
        {"another device", [](const TestPorts& p) { std::ofstream(p.folder() + "/input-event3"); }, false,
         PortWatch::Woke::TimePassed},
        {"nothing", [](const TestPorts&) {}, false, PortWatch::Woke::TimePassed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestPorts ports;
        std::ofstream(ports.linkFor(33)); // ttyACM0, there from the start
        PortWatch watch;
        ASSERT_TRUE(watch.notified());
        if (c.beforeWaiting)
            c.change(ports);
        std::thread changer([&] {
            std::this_thread::sleep_for(100ms);
            if (!c.beforeWaiting)
                c.change(ports);
        });
        EXPECT_EQ(watch.waitForChange(1500ms, nullptr), c.woke);
        changer.join();
    }
}

TEST(PortWatch, TheCancelFlagEndsTheWait)
{
    TestPorts ports;
    PortWatch watch;
    std::atomic<bool> cancel{false};
    std::thread stopper([&] {
        std::this_thread::sleep_for(100ms);
        cancel = true;
    });
    EXPECT_EQ(watch.waitForChange(std::chrono::hours(1), &cancel), PortWatch::Woke::Cancelled);
    stopper.join();
}

// The updater's waiting link: told once, the scans while it waits report nothing, and
// the HC that comes is linked and reported as a HC found at once would be.
TEST_F(SimCoreTest, AWaitingLinkTakesTheHandControlThatComesLater)
{
    request.waitForHC = true;
    std::thread plugger([&] {
        std::this_thread::sleep_for(1500ms); // a timed scan or two first
        startHC({}, 4);
    });
    const UpdateResult result = updater.reportVersion(request);
    plugger.join();
    ASSERT_TRUE(result.linked);
    EXPECT_EQ(result.portName, "COM4");
    EXPECT_EQ(observer.waitsTold, 1);
    EXPECT_TRUE(observer.errors.empty());
    EXPECT_TRUE(observer.linkFailures.empty());
    EXPECT_EQ(observer.linkedPorts, std::vector<std::string>{"COM4"});
    // The first scan's ports, and none of the scans' after it.
    EXPECT_EQ(std::count(observer.portsTried.begin(), observer.portsTried.end(), "COM1"), 1);
    EXPECT_EQ(observer.statusShown(Msg::Trying), 1);
}

// A wait stopped by the cancel flag ends as a link that found nothing ends: one
// failure, one error, from the last scan.
TEST_F(SimCoreTest, ACancelledWaitReportsOneFailedLink)
{
    request.waitForHC = true;
    request.cancel = &cancel;
    std::thread stopper([&] {
        std::this_thread::sleep_for(1500ms);
        cancel = true;
    });
    const UpdateResult result = updater.reportVersion(request);
    stopper.join();
    EXPECT_FALSE(result.linked);
    EXPECT_EQ(result.outcome, Outcome::LinkFailed);
    EXPECT_EQ(observer.waitsTold, 1);
    EXPECT_EQ(observer.linkFailures, std::vector<bool>{true});
    ASSERT_EQ(observer.errors.size(), 1u);
    EXPECT_EQ(observer.errors[0].report.kind, ErrorKind::NoHC);
}

} // namespace
