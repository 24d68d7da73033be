// What happens around the line while an update runs: the image saved over in place,
// another program after the port between passes, and port texts that name no port.
// Each ends as the update would without that disturbance, or names no port at all.
#include "FlashCheck.h"
#include "messages/Messages.h"
#include "link/PortHolders.h"
#include "ReliabilityFixture.h"
#include "SyntheticImage.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

using namespace quorvel;

namespace {
using Reliability::Bytes;

struct Overwrite {
    std::string name;
    ImageSpec first, second;
    int atPercent;
};

void PrintTo(const Overwrite& overwrite, std::ostream* out) { *out << overwrite.name; }

class ImageOverwritten : public ReliabilityTest, public ::testing::WithParamInterface<Overwrite> {};

// The user saves a newer download over the image, or a sync tool replaces its
// contents, while the update runs: the HC gets the image as it was at the start.
TEST_P(ImageOverwritten, TheFlashHoldsTheImageAsItWasAtTheStart)
{
    const Overwrite& overwrite = GetParam();
    const Bytes first = makeSyntheticImage(overwrite.first);
    const Bytes second = makeSyntheticImage(overwrite.second);
    const std::string path = ports.folder() + "/image.QVF";
    Reliability::writeWholeFile(path, first);
    SimHC hc;
    ASSERT_TRUE(hc.start(ports.linkFor(255)));
    chooseImage(path, true);
    bool overwritten = false;
    observer.onStatus = [&](const Status& status) {
        if (!overwritten && status.totalBytes > 0 &&
            int64_t{status.bytesSent} * 100 >= int64_t{status.totalBytes} * overwrite.atPercent) {
            overwritten = true;
            std::ofstream file(path, std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc);
            file.write(reinterpret_cast<const char*>(second.data()), static_cast<std::streamsize>(second.size()));
        }
    };

    const Outcome outcome = updater.update(request).outcome;

    ASSERT_TRUE(overwritten) << "the image was not overwritten during the update";
    EXPECT_EQ(std::filesystem::file_size(path), second.size());
    EXPECT_EQ(outcome, Outcome::Done);
    EXPECT_EQ(observer.errorMessages(), std::vector<std::string>{});
    ASSERT_TRUE(hc.stop());
    EXPECT_TRUE(FlashCheck::holdsImage(hc.flash(), first, true));
}

INSTANTIATE_TEST_SUITE_P(InPlace, ImageOverwritten,
                         ::testing::Values(Overwrite{"ByAnotherHardware3ImageAt40Percent",
                                                     {.database = ImageFill::Half},
                                                     {.database = ImageFill::Half, .seed = 2},
                                                     40},
                                           Overwrite{"ByA2MBHardware4ImageAt20Percent",
                                                     {.database = ImageFill::Half},
                                                     {.hardware = 4, .database = ImageFill::Half, .seed = 3},
                                                     20}),
                         [](const ::testing::TestParamInfo<Overwrite>& tested) { return tested.param.name; });

// The commands and opens the HC saw, in order, from the update's identify to its
// closing word (the other program's own opens come before and after).
std::vector<std::string> updateExchange(const std::vector<SimEvent>& record)
{
    std::vector<std::string> events;
    for (const SimEvent& event : record) {
        if ((event.kind == "cmd" || event.kind == "open") && (!events.empty() || event.is("cmd", "I")))
            events.push_back(event.kind + " " + event.text);
        if (event.is("cmd", "P len=2 off=004C"))
            break;
    }
    return events;
}

double timeOf(const std::vector<SimEvent>& record, const std::string& command)
{
    for (const SimEvent& event : record)
        if (event.is("cmd", command))
            return event.time;
    return -1;
}

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// A second loader (or a terminal program) tries the port over and over while an
// update runs: from the identify to the closing word it never gets in, the update
// finishes, and the HC sees exactly the exchange of an update left alone.
TEST_F(ReliabilityTest, AnotherProgramNeverGetsThePortBetweenPasses)
{
    const ImageSpec wanted{.program = ImageFill::Half, .database = ImageFill::Half};
    const Bytes image = makeSyntheticImage(wanted);
    const std::string path = ports.folder() + "/image.QVF";
    Reliability::writeWholeFile(path, image);
    chooseImage(path, true);

    SimHC alone;
    ASSERT_TRUE(alone.start(ports.linkFor(255)));
    ASSERT_EQ(updater.update(request).outcome, Outcome::Done);
    ASSERT_TRUE(alone.stop());

    SimHC hc;
    ASSERT_TRUE(hc.start(ports.linkFor(255)));
    observer = RecordingObserver();
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::vector<double> tries, gotIn;
    const std::string device = ports.linkFor(255);
    // Counted before the other program starts: its own opens come and go.
    const int before = Reliability::openDescriptors();
    std::thread poller([&] {
        // The other program comes in once the update holds the port: before that
        // it could take the port from the link step itself, which is a failed link
        // and not what this test is about. The lock shows in the kernel's table
        // without opening the device.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!stop && !PortHolders::find(device).lockedByAnyone && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        while (!stop) {
            SerialPort other;
            const double at = now();
            const bool opened = other.open(device, 9600);
            other.close();
            {
                std::lock_guard<std::mutex> guard(lock);
                tries.push_back(at);
                if (opened)
                    gotIn.push_back(at);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    const Outcome outcome = updater.update(request).outcome;
    stop = true;
    poller.join();

    EXPECT_EQ(outcome, Outcome::Done);
    EXPECT_EQ(observer.errorMessages(), std::vector<std::string>{});
    expectReleased(before);
    ASSERT_TRUE(hc.stop());
    EXPECT_TRUE(FlashCheck::holdsImage(hc.flash(), image, true));
    const std::vector<SimEvent> record = hc.record();
    EXPECT_EQ(updateExchange(record), updateExchange(alone.record()));

    const double from = timeOf(record, "I"), to = timeOf(record, "P len=2 off=004C");
    ASSERT_GT(from, 0);
    ASSERT_GT(to, from);
    auto within = [&](double t) { return t > from && t < to; };
    EXPECT_TRUE(std::any_of(tries.begin(), tries.end(), within)) << "the other program never tried during the update";
    EXPECT_FALSE(std::any_of(gotIn.begin(), gotIn.end(), within))
        << "the other program opened the port during the update";
}

// Port texts that only look like port numbers once three characters are skipped:
// none opens anything, though a HC waits at each device that skipping reading would
// open. The names the rule accepts reach their HC.
TEST_F(ReliabilityTest, APortTextOpensOnlyThePortItNames)
{
    SimHC usb0, usb2, s0;
    auto startAll = [&] {
        return usb0.start(ports.linkFor(1)) && // ttyUSB0: COM1, "ACM1" with three characters skipped
               usb2.start(ports.linkFor(3)) && // ttyUSB2: COM3, "usb3" with three characters skipped
               s0.start(ports.linkFor(65));    // ttyS0: COM65, "tty65" with three characters skipped
    };
    ASSERT_TRUE(startAll());
    for (const char* text : {"ACM1", "usb3", "tty65", "ttyUSB", "ttyUSB32", "ttyUSB00", "COM01", "COM 1", "1"}) {
        RecordingObserver seen;
        SerialPort p;
        Updater u{p, seen};
        manualPort(text);
        EXPECT_EQ(u.reportVersion(request).outcome, Outcome::LinkFailed) << text;
        EXPECT_EQ(seen.errorMessages(), std::vector<std::string>{Msg::NoHC}) << text;
        // The folder holds no device but these three: an open tried anywhere else fails.
        EXPECT_EQ(p.lastOpenError(), SerialPort::OpenError::None) << text << ": an open was tried and failed";
    }
    // None of the three was opened, nor sent a byte.
    for (SimHC* hc : {&usb0, &usb2, &s0}) {
        ASSERT_TRUE(hc->stop());
        EXPECT_EQ(hc->summary().integer("opens"), 0) << hc->linkPath() << " was opened";
        EXPECT_EQ(hc->summary().integer("bytes_to_hc"), 0) << hc->linkPath();
    }
    ASSERT_TRUE(startAll());
    const struct {
        std::string text, device;
    } named[] = {
        {"ttyUSB0", "ttyUSB0"},
        {"com3", "COM3"},
        {"Com65", "COM65"},
        {std::filesystem::relative(ports.linkFor(1)).string(), std::filesystem::relative(ports.linkFor(1)).string()},
    };
    for (const auto& n : named) {
        RecordingObserver seen;
        SerialPort p;
        Updater u{p, seen};
        manualPort(n.text);
        const UpdateResult result = u.reportVersion(request);
        EXPECT_EQ(result.outcome, Outcome::Done) << n.text;
        EXPECT_EQ(result.portName, n.device) << n.text;
        EXPECT_EQ(p.deviceName(), n.device) << n.text;
    }
    ASSERT_TRUE(usb0.stop());
    ASSERT_TRUE(usb2.stop());
    ASSERT_TRUE(s0.stop());
    EXPECT_EQ(usb0.summary().integer("commands.I"), 2); // by its kernel name and by its path
    EXPECT_EQ(usb2.summary().integer("commands.I"), 1);
    EXPECT_EQ(s0.summary().integer("commands.I"), 1);
}
} // namespace
